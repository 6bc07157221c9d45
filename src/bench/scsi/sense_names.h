// Names of sense data, as the SCSI-2 standard words them: every sense key,
// and the additional sense codes (ASC/ASCQ) that the drive reports, that the
// utility looks at, and that a disk's faults are rehearsed with (media,
// defect list and bus errors).  The one table of them, for traces and
// messages.
//
//   sense_key_name(key)   e.g. "UNIT ATTENTION"
//   sense_code_name(s)    the ASC/ASCQ's name, or nullptr for a pair not
//                         in the table
//   sense_name(s)         "KEY: code name", or the key's name alone
#pragma once

#include <cstdint>
#include <string>

#include "bench/scsi/scsi.h"

namespace bench {

const char* sense_key_name(std::uint8_t key);
const char* sense_code_name(const Sense& s);
std::string sense_name(const Sense& s);

}  // namespace bench
