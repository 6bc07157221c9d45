// The drive's reserved area: tracks off the user area, addressed by a
// cylinder byte and a head byte, 512-byte sectors.
//
//   ReservedArea(geometry)            every sector zero, as after a format
//   holds(start, sectors)             the run fits the area
//   read(start, sectors)              the bytes of the run
//   write(start, sectors, data)       stores the run; short data zero-filled
//   format_track(t) / format_all()    zeroes one track / every track
//   track_bytes(t) / track_blank(t)   one track, as stored
//   load_track(t, bytes)              one track as an image file holds it
//   tracks_with_data()                the tracks not known to be all zeros,
//                                     in order; kept as tracks are written,
//                                     so that saving scans nothing
//
// Each track is held apart and only once it holds data: a blank track is
// the one shared track of zeros, and copies of an area share their tracks
// until one of them writes a track (it then gets a copy of its own), so
// that making an area, copying it and forking a process that holds one
// touch only the tracks a run changes.
//
// A transfer starts at the first sector of the addressed track and runs on
// through the following tracks: the next head of the cylinder, then head 0
// of the next cylinder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bench/scsi/cdb_fields.h"  // TrackAddress and sector_bytes, as the commands give them

namespace bench {

struct Geometry {
    int cylinders = 0;
    int heads = 0;
    int sectors_per_track = 0;

    std::size_t track_bytes() const { return std::size_t(sectors_per_track) * sector_bytes; }
    int tracks() const { return cylinders * heads; }
    friend bool operator==(const Geometry&, const Geometry&) = default;
};

// Every KORVA drive: 8 reserved cylinders of 4 heads, 64 sectors a track.
constexpr Geometry korva_geometry{8, 4, 64};

class ReservedArea {
public:
    explicit ReservedArea(Geometry geometry);

    const Geometry& geometry() const { return geometry_; }
    bool holds(TrackAddress start, int sectors) const;
    std::vector<std::uint8_t> read(TrackAddress start, int sectors) const;
    void write(TrackAddress start, int sectors, std::span<const std::uint8_t> data);
    void format_track(TrackAddress track);
    void format_all();

    int track_index(TrackAddress track) const { return track.cylinder * geometry_.heads + track.head; }
    TrackAddress track_at(int index) const;
    std::span<const std::uint8_t> track_bytes(int index) const;
    bool track_blank(int index) const;
    void load_track(int index, std::span<const std::uint8_t> bytes);
    std::vector<int> tracks_with_data() const;

private:
    std::size_t offset(TrackAddress track) const { return std::size_t(track_index(track)) * geometry_.track_bytes(); }
    // The track, its own copy made first when it is blank or shared.
    std::vector<std::uint8_t>& own_track(int index);

    Geometry geometry_;
    const std::vector<std::uint8_t>* zeros_;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> tracks_;  // null: all zeros
    std::vector<bool> holds_data_;
};

}  // namespace bench
