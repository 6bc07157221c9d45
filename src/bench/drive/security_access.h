// The family's SECURITY ACCESS (ECh): with the drive's access key in bytes
// 4-8 it grants the level in byte 2, 10h or 11h, until the next reset, power
// cycle or start of new code.  A wrong key answers as if the command did not
// exist.  As the command table uses them: the CDB checks and the handler.
#pragma once

#include "bench/drive/drive_state.h"

namespace bench::security {

CommandFields access_fields;
CommandRun access;

}  // namespace bench::security
