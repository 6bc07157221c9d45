/*
 * Holds the drive's command table and the lookups that other code makes in it. A row ties one form
 * of a CDB to its gates, data phase, field checks, duration and handler, and the handlers
 * themselves live in the standard, reserved, security and eeprom namespaces. find_command picks
 * the row, and the label, name and expected transfer are all derived from that row. The data phase
 * rules use the CDB alone, not the drive's state, so they also serve a caller that has no modelled
 * drive. The table is constant, so the lookups need no order of calls.
 */
#include "bench/drive/commands.h"

#include "bench/drive/cdb_fields.h"
#include "bench/drive/command_times.h"
#include "bench/drive/eeprom_commands.h"
#include "bench/drive/reserved_area_commands.h"
#include "bench/drive/security_access.h"
#include "bench/drive/standard_commands.h"

namespace bench {

namespace {

// ---- data phases ---------------------------------------------------------------

DataTransfer no_data(const std::uint8_t*) { return {DataDirection::none}; }
// For the opcode EDh row whose byte 1 is neither the read nor the write form: the direction cannot
// be told, so none is claimed.
DataTransfer unknown_data(const std::uint8_t*) { return {}; }
// The length is the host's allocation, an upper limit; the drive may have less to send.
DataTransfer in_allocation6(const std::uint8_t* c) { return {DataDirection::in, cdb::allocation6(c)}; }
DataTransfer in_allocation10(const std::uint8_t* c) { return {DataDirection::in, cdb::allocation10(c)}; }
DataTransfer out_parameter_list(const std::uint8_t* c) { return {DataDirection::out, cdb::parameter_list_length(c)}; }
DataTransfer in_eeprom_byte(const std::uint8_t*) { return {DataDirection::in, eeprom::read_bytes}; }

// The CDB of FORMAT UNIT carries no length for its defect list, so only the size of the list's
// header can be told in advance. Without a list there is no data phase at all.
DataTransfer out_defect_list(const std::uint8_t* c)
{
    if (!cdb::sends_defect_list(c))
        return {DataDirection::none};
    return {DataDirection::out, defect_header_bytes, true};
}

// The count is a single CDB byte, so at most 255 sectors; a count of 0 gives 0 bytes here, not 256
// sectors as in READ(6).
std::uint32_t sectors_bytes(const std::uint8_t* c) { return std::uint32_t(cdb::sector_count(c) * sector_bytes); }
DataTransfer in_sectors(const std::uint8_t* c) { return {DataDirection::in, sectors_bytes(c)}; }
DataTransfer out_sectors(const std::uint8_t* c)
{
    // With flag 80h in byte 7 the track is formatted and no sectors are sent, whatever the sector
    // count says.
    if (cdb::formats_track(c))
        return {DataDirection::none};
    return {DataDirection::out, sectors_bytes(c)};
}

// ---- durations -------------------------------------------------------------------

template <micros Fixed>
micros takes(const DriveState&, const std::uint8_t*)
{
    // Each fixed time makes a function of its own, so a constant duration fits the same table
    // column as one computed from the state and the CDB.
    return Fixed;
}

// ---- the table -------------------------------------------------------------------

constexpr std::uint16_t access_key_bytes = ((1u << cdb::key_bytes) - 1) << cdb::key_first;
// The mask above is 1Fh shifted left by 4, 1F0h: bits 4 to 8, the CDB bytes that hold the key.
// Tying its width to AccessKey keeps a longer key from showing its last bytes in a trace.
static_assert(cdb::key_bytes == std::tuple_size_v<AccessKey>);

using namespace command_time;
// Names for the table's three bool columns, each with its opposite on the next line. All are plain
// bools, so the compiler does not notice one put in the wrong column.
constexpr bool any_lun = true, needs_ram = true, needs_spindle = true;
constexpr bool one_lun = false, rom_too = false, stopped_too = false;

// The first row that serves a CDB is its command: the forms that byte 1 tells
// apart come before the row that takes the rest of their opcode.
const DriveCommand command_table[] = {
    // clang-format off
    {0x00, 0, 0, "TEST UNIT READY", 6, no_data, one_lun, needs_ram, Grant::none, stopped_too, 0, Narrowing::none,
     nullptr, takes<test_unit_ready_us>, standard::test_unit_ready},
    {0x03, 0, 0, "REQUEST SENSE", 6, in_allocation6, any_lun, rom_too, Grant::none, stopped_too, 0, Narrowing::none,
     nullptr, takes<sense_or_inquiry_us>, standard::request_sense},
    {0x04, 0, 0, "FORMAT UNIT", 6, out_defect_list, one_lun, needs_ram, Grant::none, needs_spindle, 0,
     Narrowing::none, standard::format_unit_fields, takes<format_unit_us>, standard::format_unit},
    {0x12, 0, 0, "INQUIRY", 6, in_allocation6, any_lun, rom_too, Grant::none, stopped_too, 0, Narrowing::none,
     nullptr, takes<sense_or_inquiry_us>, standard::inquiry},
    {0x37, 0, 0, "READ DEFECT DATA", 10, in_allocation10, one_lun, needs_ram, Grant::none, needs_spindle, 0,
     Narrowing::none, nullptr, standard::read_defect_data_us, standard::read_defect_data},
    {0x3B, 0x07, cdb::mode_download, "WRITE BUFFER", 10, out_parameter_list, one_lun, rom_too, Grant::none,
     stopped_too, 0, Narrowing::none, standard::write_buffer_fields, standard::write_buffer_us,
     standard::write_buffer},
    {0x3B, 0x07, cdb::mode_download_save, "WRITE BUFFER", 10, out_parameter_list, one_lun, rom_too, Grant::none,
     needs_spindle, 0, Narrowing::none, standard::write_buffer_fields, standard::write_buffer_us,
     standard::write_buffer},
    {0x3B, 0, 0, "WRITE BUFFER", 10, out_parameter_list, one_lun, rom_too, Grant::none, stopped_too, 0,
     Narrowing::none, standard::write_buffer_fields, standard::write_buffer_us, standard::write_buffer},
    {0xE4, 0, 0, "FORMAT RESERVED AREAS", 10, no_data, one_lun, rom_too, Grant::ram, needs_spindle, 0,
     Narrowing::none, nullptr, takes<format_reserved_areas_us>, reserved::format_reserved_areas},
    {0xE8, 0, 0, "READ RESERVED SECTORS", 10, in_sectors, one_lun, rom_too, Grant::none, needs_spindle, 0,
     Narrowing::track, reserved::read_sectors_fields, reserved::read_sectors_us, reserved::read_sectors},
    {0xEA, 0, 0, "WRITE RESERVED SECTORS", 10, out_sectors, one_lun, rom_too, Grant::ram, needs_spindle, 0,
     Narrowing::track, reserved::write_sectors_fields, reserved::write_sectors_us, reserved::write_sectors},
    {0xEC, 0, 0, "SECURITY ACCESS", 10, no_data, one_lun, rom_too, Grant::none, stopped_too, access_key_bytes,
     Narrowing::none, security::access_fields, takes<security_access_us>, security::access},
    {0xED, 0xFF, cdb::eeprom_read, "READ EEPROM", 10, in_eeprom_byte, one_lun, rom_too, Grant::none, stopped_too, 0,
     Narrowing::eeprom_address, eeprom::eeprom_fields, eeprom::read_us, eeprom::read},
    {0xED, 0xFF, cdb::eeprom_write, "WRITE EEPROM", 10, no_data, one_lun, rom_too, Grant::any, stopped_too, 0,
     Narrowing::eeprom_address, eeprom::eeprom_fields, eeprom::write_us, eeprom::write},
    {0xED, 0, 0, "READ/WRITE EEPROM", 10, unknown_data, one_lun, rom_too, Grant::none, stopped_too, 0,
     Narrowing::eeprom_address, eeprom::eeprom_fields, eeprom::read_us, eeprom::read},
    // clang-format on
};

}  // namespace

std::span<const DriveCommand> drive_commands() { return command_table; }

// Returns a pointer into the static table, valid for the whole run. The CDB's length is not
// checked against the row, so a caller that reads further bytes must do that first.
const DriveCommand* find_command(std::span<const std::uint8_t> cdb)
{
    if (cdb.empty())
        return nullptr;
    // A CDB of one byte is matched as if byte 1 were 0.
    const std::uint8_t byte1 = cdb.size() > 1 ? cdb[1] : 0;
    // A mask of 0 matches any byte 1. WRITE BUFFER with byte 1 = 05h skips the 04h row and takes
    // the one that needs the spindle; 02h falls through to the general row. The EEPROM rows
    // compare all eight bits, so 21h is not taken as the write form 01h.
    for (const DriveCommand& c : command_table)
        if (c.opcode == cdb[0] && (byte1 & c.byte1_mask) == c.byte1)
            return &c;
    return nullptr;
}

// A CDB cut short still gets its row's masked bytes, so a truncated SECURITY ACCESS hides its key
// bytes too.
CommandLabel command_label(const ScsiCommand& cmd)
{
    const DriveCommand* c = find_command(cmd.cdb);
    return c ? CommandLabel{c->name, c->masked_bytes} : CommandLabel{};
}

DataTransfer expected_transfer(std::span<const std::uint8_t> cdb)
{
    const DriveCommand* c = find_command(cdb);
    // The data rules read fixed offsets, up to byte 8 for WRITE BUFFER, so a CDB shorter than its
    // row's must be turned away before the call. A longer one is accepted.
    if (!c || cdb.size() < c->cdb_length)
        return {};
    return c->data(cdb.data());
}

// The label is a temporary, but for a known command its name points to a string literal in the
// table, which outlives it.
const char* scsi_command_name(const ScsiCommand& cmd) { return command_label(cmd).name; }

}  // namespace bench
