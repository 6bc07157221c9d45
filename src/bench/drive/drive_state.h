// The drive's state in one struct: the image it keeps (on disk as well) and
// what lives only while it has power.  The command handlers work on it.
//
//   good(n) / check(sense, n)  a command's end, GOOD or CHECK CONDITION
//                              after n bytes moved; sets the sense
//   keep(before)               saves the image; when that fails, the state
//                              goes back to `before`
//   start_new_code()           the drive runs code just sent (RAM mode)
//   CommandFields, CommandDuration, CommandRun   the shapes of a command's
//                              pieces
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

// SECURITY ACCESS levels, also the names of the two modes.
constexpr std::uint8_t access_level_ram = 0x10;
constexpr std::uint8_t access_level_rom = 0x11;

struct DriveState {
    std::string path;
    DriveImage image;

    bool powered = false;
    bool ram_mode = false;
    bool spinning = false;
    std::optional<std::uint8_t> access_level;
    std::optional<Sense> unit_attention;
    Sense sense;  // what the next REQUEST SENSE reports

    Completion good(std::size_t bytes_moved = 0);
    Completion check(const Sense& s, std::size_t bytes_moved = 0);
    bool keep(DriveImage&& before);
    void start_new_code();
};

// The pieces of a command as its handler file defines them and the command
// table holds them: its own CDB checks (nothing: they pass), its duration,
// and its run (`corrupt`: an armed fault changes a byte of the data moved).
using CommandFields = std::optional<Sense>(const DriveState& state, const std::uint8_t* cdb);
using CommandDuration = micros(const DriveState& state, const std::uint8_t* cdb);
using CommandRun = Completion(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt);

}  // namespace bench
