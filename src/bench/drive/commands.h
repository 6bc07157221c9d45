// The drive's command set: one table, a row per form of a command that the
// bus tells apart (bench/scsi/command_set.h: its opcode, name, CDB length,
// data phase and trace mask), holding what the drive does with it: the gates
// the command must pass, what a fault may narrow it by, its own CDB checks,
// its duration and its handler.
//
// A command that arrives passes, in this order: its LUN and a pending unit
// attention (not for REQUEST SENSE and INQUIRY), a known opcode and a CDB as
// long as its row's, then its gates: the ROM code (NOT READY 04h while the
// ROM code runs), the grant (ILLEGAL REQUEST 20h without the access level, as
// if the command did not exist), its own CDB checks, the spindle (NOT READY
// 04h/02h while it is stopped).  The first it fails answers it.
//
//   drive_commands()           every row, in CommandForm's order
//   find_command(cdb)          the row of a CDB, or nullptr
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bench/drive/drive_state.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/command_set.h"
#include "bench/scsi/scsi.h"

namespace bench {

// The access level a command needs.
enum class Grant : std::uint8_t { none, any, ram };
// What a fault's cyl/head or addr may narrow a command by.
enum class Narrowing : std::uint8_t { none, track, eeprom_address };

struct DriveCommand {
    CommandForm form;

    bool any_lun;         // served at any LUN and through a unit attention
    bool needs_ram_code;  // refused while the ROM code runs
    Grant grant;
    bool needs_spindle;  // refused while the spindle is stopped

    Narrowing narrowing;

    // The command's own CDB checks, after the grant and before the spindle;
    // nullptr: none.
    CommandFields* fields;
    CommandDuration* duration_us;
    CommandRun* run;

    const CommandEncoding& encoding() const { return bench::encoding(form); }
};

std::span<const DriveCommand> drive_commands();
const DriveCommand* find_command(std::span<const std::uint8_t> cdb);

}  // namespace bench
