#include "bench/drive/commands.h"

#include "bench/drive/command_times.h"
#include "bench/drive/eeprom_commands.h"
#include "bench/drive/reserved_area_commands.h"
#include "bench/drive/security_access.h"
#include "bench/drive/standard_commands.h"
#include "bench/scsi/cdb_fields.h"

namespace bench {

namespace {

// ---- durations -------------------------------------------------------------------

template <micros Fixed>
micros takes(const DriveState&, const std::uint8_t*)
{
    // Each fixed time makes a function of its own, so a constant duration fits the same table
    // column as one computed from the state and the CDB.
    return Fixed;
}

// ---- the table -------------------------------------------------------------------

static_assert(cdb::key_bytes == std::tuple_size_v<AccessKey>);

using namespace command_time;
using enum CommandForm;
// Names for the table's three bool columns, each with its opposite on the next line. All are plain
// bools, so the compiler does not notice one put in the wrong column.
constexpr bool any_lun = true, needs_ram = true, needs_spindle = true;
constexpr bool one_lun = false, rom_too = false, stopped_too = false;

// In CommandForm's order, as the bus's table is: a CDB's form is its row.
constexpr DriveCommand command_table[] = {
    // clang-format off
    {test_unit_ready, one_lun, needs_ram, Grant::none, stopped_too, Narrowing::none,
     nullptr, takes<test_unit_ready_us>, standard::test_unit_ready},
    {request_sense, any_lun, rom_too, Grant::none, stopped_too, Narrowing::none,
     nullptr, takes<sense_or_inquiry_us>, standard::request_sense},
    {format_unit, one_lun, needs_ram, Grant::none, needs_spindle, Narrowing::none,
     standard::format_unit_fields, takes<format_unit_us>, standard::format_unit},
    {inquiry, any_lun, rom_too, Grant::none, stopped_too, Narrowing::none,
     nullptr, takes<sense_or_inquiry_us>, standard::inquiry},
    {read_defect_data, one_lun, needs_ram, Grant::none, needs_spindle, Narrowing::none,
     nullptr, standard::read_defect_data_us, standard::read_defect_data},
    {write_buffer_download, one_lun, rom_too, Grant::none, stopped_too, Narrowing::none,
     standard::write_buffer_fields, standard::write_buffer_us, standard::write_buffer},
    {write_buffer_download_save, one_lun, rom_too, Grant::none, needs_spindle, Narrowing::none,
     standard::write_buffer_fields, standard::write_buffer_us, standard::write_buffer},
    {write_buffer, one_lun, rom_too, Grant::none, stopped_too, Narrowing::none,
     standard::write_buffer_fields, standard::write_buffer_us, standard::write_buffer},
    {format_reserved_areas, one_lun, rom_too, Grant::ram, needs_spindle, Narrowing::none,
     nullptr, takes<format_reserved_areas_us>, reserved::format_reserved_areas},
    {read_reserved_sectors, one_lun, rom_too, Grant::none, needs_spindle, Narrowing::track,
     reserved::read_sectors_fields, reserved::read_sectors_us, reserved::read_sectors},
    {write_reserved_sectors, one_lun, rom_too, Grant::ram, needs_spindle, Narrowing::track,
     reserved::write_sectors_fields, reserved::write_sectors_us, reserved::write_sectors},
    {security_access, one_lun, rom_too, Grant::none, stopped_too, Narrowing::none,
     security::access_fields, takes<security_access_us>, security::access},
    {read_eeprom, one_lun, rom_too, Grant::none, stopped_too, Narrowing::eeprom_address,
     eeprom::eeprom_fields, eeprom::read_us, eeprom::read},
    {write_eeprom, one_lun, rom_too, Grant::any, stopped_too, Narrowing::eeprom_address,
     eeprom::eeprom_fields, eeprom::write_us, eeprom::write},
    {read_write_eeprom, one_lun, rom_too, Grant::none, stopped_too, Narrowing::eeprom_address,
     eeprom::eeprom_fields, eeprom::read_us, eeprom::read},
    // clang-format on
};
static_assert(one_row_per_form(command_table));

}  // namespace

std::span<const DriveCommand> drive_commands() { return command_table; }

const DriveCommand* find_command(std::span<const std::uint8_t> cdb)
{
    const CommandEncoding* e = find_encoding(cdb);
    return e ? &command_table[std::size_t(e->form)] : nullptr;
}

}  // namespace bench
