// The family's command set as the bus carries it: one table, a row per form
// of a command that a CDB tells apart.  A row holds the opcode (and, where
// byte 1 tells forms apart, the bits of byte 1 that select the row: READ from
// WRITE EEPROM, the WRITE BUFFER modes), the name, the CDB length, the rule
// for the data phase (its direction and length, from the CDB alone) and the
// CDB bytes a trace never shows.  The modelled drive's behaviour for each
// form is its own table (bench/drive/commands.h); a real target forwards
// commands by this one.
//
//   command_encodings()        every row, in CommandForm's order
//   encoding(form)             the row of a form
//   find_encoding(cdb)         the row of a CDB, or nullptr
//   command_label(cmd)         name and masked bytes, for traces
//   expected_transfer(cdb)     direction and expected length of the data:
//                              DataDirection::unknown (never a guess) for a
//                              CDB the table does not know or one shorter
//                              than its command's
//   scsi_command_name(cmd)     the command's name ("UNKNOWN" without a row)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bench/scsi/scsi.h"

namespace bench {

enum class CommandForm : std::uint8_t {
    test_unit_ready,
    request_sense,
    format_unit,
    inquiry,
    read_defect_data,
    write_buffer_download,
    write_buffer_download_save,
    write_buffer,  // any other mode
    format_reserved_areas,
    read_reserved_sectors,
    write_reserved_sectors,
    security_access,
    read_eeprom,
    write_eeprom,
    read_write_eeprom,  // EDh with any other byte 1
};
constexpr std::size_t command_form_count = std::size_t(CommandForm::read_write_eeprom) + 1;

struct CommandEncoding {
    CommandForm form;
    std::uint8_t opcode;
    std::uint8_t byte1_mask;  // the row serves a CDB whose byte 1 & mask is
    std::uint8_t byte1;       // byte1 (mask 0: every CDB of the opcode)
    const char* name;
    std::uint8_t cdb_length;
    DataTransfer (*data)(const std::uint8_t* cdb);
    std::uint16_t masked_bytes;  // bit i: CDB byte i never shows in a trace
};

// One row per form, in CommandForm's order: what a table indexed by a CDB's
// form (this one, the drive's) asserts of itself.
template <typename Row, std::size_t N>
constexpr bool one_row_per_form(const Row (&rows)[N])
{
    if (N != command_form_count)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].form != CommandForm(i))
            return false;
    return true;
}

std::span<const CommandEncoding> command_encodings();
const CommandEncoding& encoding(CommandForm form);
const CommandEncoding* find_encoding(std::span<const std::uint8_t> cdb);
CommandLabel command_label(const ScsiCommand& cmd);
DataTransfer expected_transfer(std::span<const std::uint8_t> cdb);
const char* scsi_command_name(const ScsiCommand& cmd);

}  // namespace bench
