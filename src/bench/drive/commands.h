// The drive's command set: one table, a row per command.  A row holds the
// opcode (and, where byte 1 tells forms apart, the bits of byte 1 that select
// the row: READ from WRITE EEPROM, the WRITE BUFFER modes), the name, the CDB length, the rule for the data phase, the
// gates the command must pass, the CDB bytes a trace never shows, what a fault may narrow it by, its own CDB checks,
// its duration and its handler.
//
// A command that arrives passes, in this order: its LUN and a pending unit
// attention (not for REQUEST SENSE and INQUIRY), a known opcode and a CDB as
// long as its row's, then its gates: the ROM code (NOT READY 04h while the
// ROM code runs), the grant (ILLEGAL REQUEST 20h without the access level, as
// if the command did not exist), its own CDB checks, the spindle (NOT READY
// 04h/02h while it is stopped).  The first it fails answers it.
//
//   drive_commands()           every row, in the table's order
//   find_command(cdb)          the row of a CDB, or nullptr
//   command_label(cmd)         name and masked bytes, for traces
//   expected_transfer(cdb)     direction and expected length of the data
//   scsi_command_name(cmd)     the command's name ("UNKNOWN" without a row)
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bench/drive/drive_state.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

// The access level a command needs.
enum class Grant : std::uint8_t { none, any, ram };
// What a fault's cyl/head or addr may narrow a command by.
enum class Narrowing : std::uint8_t { none, track, eeprom_address };

struct DriveCommand {
    std::uint8_t opcode;
    std::uint8_t byte1_mask;  // the row serves a CDB whose byte 1 & mask is
    std::uint8_t byte1;       // byte1 (mask 0: every CDB of the opcode)
    const char* name;
    std::uint8_t cdb_length;
    DataTransfer (*data)(const std::uint8_t* cdb);

    bool any_lun;         // served at any LUN and through a unit attention
    bool needs_ram_code;  // refused while the ROM code runs
    Grant grant;
    bool needs_spindle;  // refused while the spindle is stopped

    std::uint16_t masked_bytes;  // bit i: CDB byte i never shows in a trace
    Narrowing narrowing;

    // The command's own CDB checks, after the grant and before the spindle;
    // nullptr: none.
    CommandFields* fields;
    CommandDuration* duration_us;
    CommandRun* run;
};

std::span<const DriveCommand> drive_commands();
const DriveCommand* find_command(std::span<const std::uint8_t> cdb);
CommandLabel command_label(const ScsiCommand& cmd);

// From the CDB alone, for a backend that forwards commands to a real target:
// DataDirection::unknown (never a guess) for a CDB the table does not know or
// one shorter than its command's.
DataTransfer expected_transfer(std::span<const std::uint8_t> cdb);

const char* scsi_command_name(const ScsiCommand& cmd);

}  // namespace bench
