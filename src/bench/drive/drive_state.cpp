#include "bench/drive/drive_state.h"

#include <algorithm>

#include "bench/scsi/sense_codes.h"

namespace bench {

Completion DriveState::good(std::size_t bytes_moved)
{
    sense = sense::no_sense;
    return {ScsiStatus::good, bytes_moved};
}

Completion DriveState::check(const Sense& s, std::size_t bytes_moved)
{
    sense = s;
    return {ScsiStatus::check_condition, bytes_moved};
}

void DriveState::begin(std::uint8_t opcode, std::uint8_t byte1)
{
    record_.clear();
    record_.command(opcode, byte1);
}

// Changes kept in memory only (no store, or a snapshot's) are always kept:
// neither the record nor the undo of one is ever read.
bool DriveState::journaled() const { return store && store->access() != ImageAccess::snapshot; }

void DriveState::write_eeprom(std::uint16_t address, std::uint8_t value)
{
    if (journaled()) {
        undo_.push_back({true, address, {image.eeprom.read(address)}});
        record_.eeprom(address, std::span(&value, 1));
    }
    image.eeprom.write(address, value);
}

void DriveState::write_sectors(TrackAddress start, int sectors, std::span<const std::uint8_t> data)
{
    ReservedArea& area = image.reserved_area;
    const int track = area.track_index(start);
    if (!journaled()) {
        area.write(start, sectors, data);
        return;
    }
    undo_.push_back({false, std::uint16_t(track), area.read(start, sectors)});
    area.write(start, sectors, data);
    record_.sectors(track, area.read(start, sectors));
}

void DriveState::format_track(TrackAddress track)
{
    ReservedArea& area = image.reserved_area;
    const int spt = area.geometry().sectors_per_track;
    if (journaled()) {
        undo_.push_back({false, std::uint16_t(area.track_index(track)), area.read(track, spt)});
        record_.zeroed(area.track_index(track), spt);
    }
    area.format_track(track);
}

void DriveState::format_all()
{
    ReservedArea& area = image.reserved_area;
    const int spt = area.geometry().sectors_per_track;
    if (journaled()) {
        // Only the tracks that hold data have anything to undo.
        for (int t : area.tracks_with_data())
            undo_.push_back({false, std::uint16_t(t), area.read(area.track_at(t), spt)});
        record_.zeroed(0, area.geometry().tracks() * spt);
    }
    area.format_all();
}

bool DriveState::keep()
{
    std::string error;
    // Without a store the changes count as kept.
    const bool kept = !store || store->append(record_, image, error);
    if (kept)
        host_trouble.clear();
    else {
        host_trouble = error;
        ReservedArea& area = image.reserved_area;
        // Newest first: a byte changed from 1 to 2 to 3 has 1 and 2 saved, and only the backward
        // order ends at 1.
        std::for_each(undo_.rbegin(), undo_.rend(), [&](const Overwritten& o) {
            if (o.eeprom)
                image.eeprom.write(o.address, o.bytes[0]);
            else
                area.write(area.track_at(o.address), int(o.bytes.size() / sector_bytes), o.bytes);
        });
    }
    // Cleared on either outcome, so the next command's record and undo list start empty.
    record_.clear();
    undo_.clear();
    return kept;
}

void DriveState::start_new_code()
{
    ram_mode = true;
    access_level.reset();
    unit_attention = sense::microcode_changed;
}

}  // namespace bench
