// The drive's defect lists: the primary list (defects found at the factory)
// and the grown list (found since), kept on the defect-list track.
//
//   defect_track(lists, track_bytes)        the track image holding the lists;
//                                           none when they do not fit
//   read_defect_track(track, lists)         the lists a track image holds
//   defect_data(lists, plist, glist)        READ DEFECT DATA's answer
//   take_format_list(format, list, room, lists)  a FORMAT UNIT parameter list
//   factory_defects(n)                      n primary defects, none grown
//
// Descriptor formats, 8 bytes each, most significant byte first:
//   110b, the family's own: cylinder (3), head (1), flags (1: bit 7 set for
//         the grown list), bytes from index (3; FFFFFFh: the whole track)
//   100b, bytes from index: cylinder (3), head (1), bytes from index (4;
//         FFFFFFFFh: the whole track)
// READ DEFECT DATA answers in 110b: a 4-byte header (byte 1 the list bits
// and the format, bytes 2-3 the length of the descriptors), the primary list,
// then the grown list.
//
// Defect-list track: "KDL" 01h, the primary and grown counts (2 bytes each),
// a CRC-32 of the track's first 8 bytes and the descriptors (4 bytes), 4
// bytes 00h, then the descriptors in 110b; the rest of the track 00h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bench/scsi/cdb_fields.h"  // the list formats and the header's size
#include "bench/scsi/scsi.h"

namespace bench {

constexpr std::size_t defect_descriptor_bytes = 8;

struct Defect {
    std::uint32_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint32_t bytes_from_index = 0;  // 24 bits; FFFFFFh the whole track

    friend bool operator==(const Defect&, const Defect&) = default;
};

struct DefectLists {
    std::vector<Defect> primary;
    std::vector<Defect> grown;

    friend bool operator==(const DefectLists&, const DefectLists&) = default;
};

enum class DefectTrack { blank, valid, damaged };

// How many descriptors a track of that size holds.
std::size_t defect_track_room(std::size_t track_bytes);
std::optional<std::vector<std::uint8_t>> defect_track(const DefectLists& lists, std::size_t track_bytes);
DefectTrack read_defect_track(std::span<const std::uint8_t> track, DefectLists& out);

std::vector<std::uint8_t> defect_data(const DefectLists& lists, bool plist, bool glist);

// `list` is the parameter list as it came: the 4-byte header and what
// followed it.  Nothing (and `out` untouched) or the reason for refusing it.
std::optional<Sense> take_format_list(std::uint8_t format, std::span<const std::uint8_t> list, std::size_t room,
                                      DefectLists& out);

DefectLists factory_defects(int count);

}  // namespace bench
