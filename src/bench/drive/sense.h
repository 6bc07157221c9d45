// The drive's sense data: every condition it reports, named once, and the
// fixed-format block REQUEST SENSE returns.
//
//   sense::<condition>            {key, asc, ascq} of each condition
//   fixed_sense(s, allocation)    the 18-byte fixed-format block, cut to the
//                                 initiator's allocation
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/scsi/scsi.h"

namespace bench {

namespace sense {

constexpr Sense no_sense{0x0, 0x00, 0x00};
// READ DEFECT DATA in a format other than the family's own: the list comes in
// the own format, the command ends with this.
constexpr Sense defect_list_format_substituted{0x1, 0x1C, 0x00};
// Logical unit not ready: the ROM code does not serve the command.
constexpr Sense not_ready_rom_code{0x2, 0x04, 0x00};
// Logical unit not ready: the spindle did not spin up at power-up.
constexpr Sense not_ready_not_spinning{0x2, 0x04, 0x02};
// No copy of the defect-list track holds a readable list.
constexpr Sense defect_list_not_found{0x3, 0x1C, 0x00};
// Internal target failure: the reserved-area map points off the reserved
// area, or the drive could not keep what the command changed.
constexpr Sense internal_target_failure{0x4, 0x44, 0x00};
constexpr Sense parameter_list_length_error{0x5, 0x1A, 0x00};
// Also the answer to a vendor-unique command without its access level.
constexpr Sense invalid_command_operation_code{0x5, 0x20, 0x00};
constexpr Sense address_out_of_range{0x5, 0x21, 0x00};
constexpr Sense invalid_field_in_cdb{0x5, 0x24, 0x00};
constexpr Sense lun_not_supported{0x5, 0x25, 0x00};
constexpr Sense invalid_field_in_parameter_list{0x5, 0x26, 0x00};
constexpr Sense power_on_or_reset{0x6, 0x29, 0x00};
constexpr Sense microcode_changed{0x6, 0x3F, 0x01};

}  // namespace sense

constexpr std::size_t fixed_sense_bytes = 18;

std::vector<std::uint8_t> fixed_sense(const Sense& s, std::size_t allocation);

}  // namespace bench
