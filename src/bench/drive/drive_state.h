// The drive's state in one struct: the image it keeps (on disk as well) and
// what lives only while it has power.  The command handlers work on it.
//
//   good(n) / check(sense, n)  a command's end, GOOD or CHECK CONDITION
//                              after n bytes moved; sets the sense
//   begin(opcode, byte1)       a command starts: its record names it
//   write_eeprom, write_sectors, format_track, format_all   a command's
//                              changes to the image, made at once and noted
//   keep()                     the noted changes into the image's journal,
//                              in one record; when that fails they are
//                              undone and `host_trouble` says why
//   start_new_code()           the drive runs code just sent (RAM mode)
//   CommandFields, CommandDuration, CommandRun   the shapes of a command's
//                              pieces
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/drive/image_store.h"
#include "bench/drive/journal.h"
#include "bench/pc/scheduler.h"
#include "bench/scsi/scsi.h"

namespace bench {

// SECURITY ACCESS levels, also the names of the two modes.
constexpr std::uint8_t access_level_ram = 0x10;
constexpr std::uint8_t access_level_rom = 0x11;

struct DriveState {
    DriveImage image;
    ImageStore* store = nullptr;  // none: the changes live in memory only
    std::string host_trouble;     // why the last write of the image failed; "" once one succeeds

    bool powered = false;
    bool ram_mode = false;
    bool spinning = false;
    std::optional<std::uint8_t> access_level;
    std::optional<Sense> unit_attention;
    Sense sense;  // what the next REQUEST SENSE reports

    Completion good(std::size_t bytes_moved = 0);
    Completion check(const Sense& s, std::size_t bytes_moved = 0);
    void begin(std::uint8_t opcode, std::uint8_t byte1);
    void write_eeprom(std::uint16_t address, std::uint8_t value);
    void write_sectors(TrackAddress start, int sectors, std::span<const std::uint8_t> data);
    void format_track(TrackAddress track);
    void format_all();
    bool keep();
    void start_new_code();

private:
    bool journaled() const;
    // What the changes overwrote, to undo them: EEPROM bytes or whole runs
    // of sectors, in the order they were made.
    struct Overwritten {
        bool eeprom = false;
        std::uint16_t address = 0;  // EEPROM address, or track index
        std::vector<std::uint8_t> bytes;
    };
    JournalRecord record_;
    std::vector<Overwritten> undo_;
};

// The pieces of a command as its handler file defines them and the command
// table holds them: its own CDB checks (nothing: they pass), its duration,
// and its run (`corrupt`: an armed fault changes a byte of the data moved).
using CommandFields = std::optional<Sense>(const DriveState& state, const std::uint8_t* cdb);
using CommandDuration = micros(const DriveState& state, const std::uint8_t* cdb);
using CommandRun = Completion(DriveState& state, const ScsiCommand& cmd, DataPhase& data, Corruption corrupt);

}  // namespace bench
