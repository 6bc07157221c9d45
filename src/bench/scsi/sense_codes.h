// Sense conditions named once, as {key, asc, ascq}: every condition the
// modelled drive reports and those the real target makes itself.  Their names
// for traces: bench/scsi/sense_names.h; their bytes: bench/scsi/sense_format.h.
#pragma once

#include <cstdint>

#include "bench/scsi/scsi.h"

namespace bench {

namespace sense_key {

constexpr std::uint8_t no_sense = 0x0;
constexpr std::uint8_t recovered_error = 0x1;
constexpr std::uint8_t not_ready = 0x2;
constexpr std::uint8_t medium_error = 0x3;
constexpr std::uint8_t hardware_error = 0x4;
constexpr std::uint8_t illegal_request = 0x5;
constexpr std::uint8_t unit_attention = 0x6;

}  // namespace sense_key

namespace sense {

constexpr Sense no_sense{sense_key::no_sense, 0x00, 0x00};
// READ DEFECT DATA in a format other than the family's own: the list comes in
// the own format, the command ends with this.
constexpr Sense defect_list_format_substituted{sense_key::recovered_error, 0x1C, 0x00};
// Logical unit not ready: the ROM code does not serve the command.
constexpr Sense not_ready_rom_code{sense_key::not_ready, 0x04, 0x00};
// Logical unit not ready: the spindle did not spin up at power-up.
constexpr Sense not_ready_not_spinning{sense_key::not_ready, 0x04, 0x02};
// No copy of the defect-list track holds a readable list.
constexpr Sense defect_list_not_found{sense_key::medium_error, 0x1C, 0x00};
// Internal target failure: the reserved-area map points off the reserved
// area, or the drive could not keep what the command changed.
constexpr Sense internal_target_failure{sense_key::hardware_error, 0x44, 0x00};
constexpr Sense parameter_list_length_error{sense_key::illegal_request, 0x1A, 0x00};
// Also the answer to a vendor-unique command without its access level, and
// the real target's to a command whose data direction it does not know.
constexpr Sense invalid_command_operation_code{sense_key::illegal_request, 0x20, 0x00};
constexpr Sense address_out_of_range{sense_key::illegal_request, 0x21, 0x00};
constexpr Sense invalid_field_in_cdb{sense_key::illegal_request, 0x24, 0x00};
constexpr Sense lun_not_supported{sense_key::illegal_request, 0x25, 0x00};
constexpr Sense invalid_field_in_parameter_list{sense_key::illegal_request, 0x26, 0x00};
constexpr Sense power_on_or_reset{sense_key::unit_attention, 0x29, 0x00};
constexpr Sense microcode_changed{sense_key::unit_attention, 0x3F, 0x01};

}  // namespace sense

}  // namespace bench
