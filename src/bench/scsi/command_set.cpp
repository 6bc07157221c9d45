#include "bench/scsi/command_set.h"

#include "bench/scsi/cdb_fields.h"

namespace bench {

namespace {

// ---- data phases ---------------------------------------------------------------

DataTransfer no_data(const std::uint8_t*) { return {DataDirection::none}; }
DataTransfer unknown_data(const std::uint8_t*) { return {}; }
DataTransfer in_allocation6(const std::uint8_t* c) { return {DataDirection::in, cdb::allocation6(c)}; }
DataTransfer in_allocation10(const std::uint8_t* c) { return {DataDirection::in, cdb::allocation10(c)}; }
DataTransfer out_parameter_list(const std::uint8_t* c) { return {DataDirection::out, cdb::parameter_list_length(c)}; }
DataTransfer in_eeprom_byte(const std::uint8_t*) { return {DataDirection::in, cdb::eeprom_read_bytes}; }

DataTransfer out_defect_list(const std::uint8_t* c)
{
    if (!cdb::sends_defect_list(c))
        return {DataDirection::none};
    return {DataDirection::out, defect_header_bytes, true};
}

std::uint32_t sectors_bytes(const std::uint8_t* c) { return std::uint32_t(cdb::sector_count(c) * sector_bytes); }
DataTransfer in_sectors(const std::uint8_t* c) { return {DataDirection::in, sectors_bytes(c)}; }
DataTransfer out_sectors(const std::uint8_t* c)
{
    if (cdb::formats_track(c))
        return {DataDirection::none};
    return {DataDirection::out, sectors_bytes(c)};
}

// ---- the table -------------------------------------------------------------------

constexpr std::uint16_t access_key_bytes = ((1u << cdb::key_bytes) - 1) << cdb::key_first;

using enum CommandForm;

// In CommandForm's order.  The first row that serves a CDB is its command: the
// forms that byte 1 tells apart come before the row that takes the rest of
// their opcode.
constexpr CommandEncoding encodings[] = {
    // clang-format off
    {test_unit_ready, 0x00, 0, 0, "TEST UNIT READY", 6, no_data, 0},
    {request_sense, 0x03, 0, 0, "REQUEST SENSE", 6, in_allocation6, 0},
    {format_unit, 0x04, 0, 0, "FORMAT UNIT", 6, out_defect_list, 0},
    {inquiry, 0x12, 0, 0, "INQUIRY", 6, in_allocation6, 0},
    {read_defect_data, 0x37, 0, 0, "READ DEFECT DATA", 10, in_allocation10, 0},
    {write_buffer_download, 0x3B, 0x07, cdb::mode_download, "WRITE BUFFER", 10, out_parameter_list, 0},
    {write_buffer_download_save, 0x3B, 0x07, cdb::mode_download_save, "WRITE BUFFER", 10, out_parameter_list, 0},
    {write_buffer, 0x3B, 0, 0, "WRITE BUFFER", 10, out_parameter_list, 0},
    {format_reserved_areas, 0xE4, 0, 0, "FORMAT RESERVED AREAS", 10, no_data, 0},
    {read_reserved_sectors, 0xE8, 0, 0, "READ RESERVED SECTORS", 10, in_sectors, 0},
    {write_reserved_sectors, 0xEA, 0, 0, "WRITE RESERVED SECTORS", 10, out_sectors, 0},
    {security_access, 0xEC, 0, 0, "SECURITY ACCESS", 10, no_data, access_key_bytes},
    {read_eeprom, 0xED, 0xFF, cdb::eeprom_read, "READ EEPROM", 10, in_eeprom_byte, 0},
    {write_eeprom, 0xED, 0xFF, cdb::eeprom_write, "WRITE EEPROM", 10, no_data, 0},
    {read_write_eeprom, 0xED, 0, 0, "READ/WRITE EEPROM", 10, unknown_data, 0},
    // clang-format on
};
static_assert(one_row_per_form(encodings));

}  // namespace

std::span<const CommandEncoding> command_encodings() { return encodings; }

const CommandEncoding& encoding(CommandForm form) { return encodings[std::size_t(form)]; }

const CommandEncoding* find_encoding(std::span<const std::uint8_t> cdb)
{
    if (cdb.empty())
        return nullptr;
    const std::uint8_t byte1 = cdb.size() > 1 ? cdb[1] : 0;
    for (const CommandEncoding& e : encodings)
        if (e.opcode == cdb[0] && (byte1 & e.byte1_mask) == e.byte1)
            return &e;
    return nullptr;
}

CommandLabel command_label(const ScsiCommand& cmd)
{
    const CommandEncoding* e = find_encoding(cmd.cdb);
    return e ? CommandLabel{e->name, e->masked_bytes} : CommandLabel{};
}

DataTransfer expected_transfer(std::span<const std::uint8_t> cdb)
{
    const CommandEncoding* e = find_encoding(cdb);
    if (!e || cdb.size() < e->cdb_length)
        return {};
    return e->data(cdb.data());
}

const char* scsi_command_name(const ScsiCommand& cmd) { return command_label(cmd).name; }

}  // namespace bench
