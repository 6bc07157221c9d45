#include "bench/drive/defect_list.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "bench/drive/crc32.h"
#include "bench/drive/pattern.h"
#include "bench/scsi/sense_codes.h"

namespace bench {

namespace {

constexpr std::uint8_t track_signature[4] = {'K', 'D', 'L', 0x01};
constexpr std::size_t track_header_bytes = 16;
constexpr std::uint8_t grown_flag = 0x80;
constexpr std::uint32_t korva_whole_track = 0xFFFFFF;
constexpr std::uint32_t bfi_whole_track = 0xFFFFFFFF;

// The user area the descriptors point into.
constexpr std::uint32_t user_cylinders = 3832;
constexpr std::uint32_t user_heads = 8;
constexpr std::uint32_t user_track_bytes = 61440;

// Header byte 1 of a FORMAT UNIT list: FOV, and the options this firmware
// cannot do (initialisation pattern, immediate).
constexpr std::uint8_t fov = 0x80;
// Bits 6 to 1: with FOV clear, a set bit here refuses the list, so 40h fails where C0h passes. Bit
// 0 is not tested.
constexpr std::uint8_t options_needing_fov = 0x7E;
constexpr std::uint8_t unsupported_options = 0x0A;

void put_korva(std::uint8_t* p, const Defect& d, bool grown)
{
    p[0] = std::uint8_t(d.cylinder >> 16);
    p[1] = std::uint8_t(d.cylinder >> 8);
    p[2] = std::uint8_t(d.cylinder);
    p[3] = d.head;
    p[4] = grown ? grown_flag : 0;
    p[5] = std::uint8_t(d.bytes_from_index >> 16);
    p[6] = std::uint8_t(d.bytes_from_index >> 8);
    p[7] = std::uint8_t(d.bytes_from_index);
}

std::uint32_t be(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The order matters: read_defect_track splits the run by the primary count alone, so the primary
// descriptors must come first.
std::vector<std::uint8_t> descriptors(const DefectLists& lists, bool plist, bool glist)
{
    std::vector<std::uint8_t> out;
    auto add = [&out](const std::vector<Defect>& list, bool grown) {
        for (const Defect& d : list) {
            std::uint8_t p[defect_descriptor_bytes];
            put_korva(p, d, grown);
            out.insert(out.end(), p, p + defect_descriptor_bytes);
        }
    };
    if (plist)
        add(lists.primary, false);
    if (glist)
        add(lists.grown, true);
    return out;
}

}  // namespace

// A track of 1,024 bytes has room for (1024 - 16) / 8 = 126 descriptors. The test for a short
// track keeps the unsigned subtraction from wrapping to a huge number.
std::size_t defect_track_room(std::size_t track_bytes)
{
    return track_bytes < track_header_bytes ? 0 : (track_bytes - track_header_bytes) / defect_descriptor_bytes;
}

std::optional<std::vector<std::uint8_t>> defect_track(const DefectLists& lists, std::size_t track_bytes)
{
    // The header size is tested on its own because two empty lists pass the room test even at a
    // room of 0, and the header writes below would then run past the buffer.
    if (track_bytes < track_header_bytes || lists.primary.size() + lists.grown.size() > defect_track_room(track_bytes))
        return std::nullopt;
    std::vector<std::uint8_t> track(track_bytes, 0);
    std::copy(std::begin(track_signature), std::end(track_signature), track.begin());
    track[4] = std::uint8_t(lists.primary.size() >> 8);
    track[5] = std::uint8_t(lists.primary.size());
    track[6] = std::uint8_t(lists.grown.size() >> 8);
    track[7] = std::uint8_t(lists.grown.size());
    const std::vector<std::uint8_t> d = descriptors(lists, true, true);
    std::copy(d.begin(), d.end(), track.begin() + track_header_bytes);
    // The sum takes in the signature and the counts, so those bytes must be filled in before this
    // point. The reader adds the same two pieces in the same order.
    Crc32 crc;
    crc.add(std::span(track).first(8));
    crc.add(d);
    const std::uint32_t sum = crc.value();
    for (int i = 0; i < 4; ++i)
        track[8 + std::size_t(i)] = std::uint8_t(sum >> (24 - 8 * i));
    return track;
}

DefectTrack read_defect_track(std::span<const std::uint8_t> track, DefectLists& out)
{
    // This test comes before the signature, which a zeroed track would fail and so be called
    // damaged. An empty span also counts as blank.
    if (std::all_of(track.begin(), track.end(), [](std::uint8_t b) { return b == 0; }))
        return DefectTrack::blank;
    if (track.size() < track_header_bytes ||
        !std::equal(std::begin(track_signature), std::end(track_signature), track.begin()))
        return DefectTrack::damaged;
    const std::size_t primary = be(&track[4], 2);
    const std::size_t grown = be(&track[6], 2);
    // The counts come from the track itself, so they are held against its size before subspan,
    // which requires its range to lie inside the track.
    if (primary + grown > defect_track_room(track.size()))
        return DefectTrack::damaged;
    const auto d = track.subspan(track_header_bytes, (primary + grown) * defect_descriptor_bytes);
    Crc32 crc;
    crc.add(track.first(8));
    crc.add(d);
    if (crc.value() != be(&track[8], 4))
        return DefectTrack::damaged;
    DefectLists lists;
    for (std::size_t i = 0; i < primary + grown; ++i) {
        const std::uint8_t* p = &d[i * defect_descriptor_bytes];
        // Bytes 0-2 are the cylinder, 3 the head and 5-7 the position. The flag in byte 4 is not
        // consulted: the index against the primary count picks the list.
        const Defect defect{be(p, 3), p[3], be(p + 5, 3)};
        (i < primary ? lists.primary : lists.grown).push_back(defect);
    }
    out = std::move(lists);
    return DefectTrack::valid;
}

std::vector<std::uint8_t> defect_data(const DefectLists& lists, bool plist, bool glist)
{
    const std::vector<std::uint8_t> d = descriptors(lists, plist, glist);
    // Byte 1 is 1Eh when both lists are asked for (10h, 08h and format 06h) and 06h when neither
    // is. Three descriptors give a length of 0018h.
    std::vector<std::uint8_t> out{0, std::uint8_t((plist ? 0x10 : 0) | (glist ? 0x08 : 0) | defect_format_korva),
                                  std::uint8_t(d.size() >> 8), std::uint8_t(d.size())};
    out.reserve(out.size() + d.size());
    std::copy(d.begin(), d.end(), std::back_inserter(out));
    return out;
}

// A format other than 110b is decoded as bytes from index, so the caller has to settle which
// formats are allowed. `room` limits the descriptors of both lists together.
std::optional<Sense> take_format_list(std::uint8_t format, std::span<const std::uint8_t> list, std::size_t room,
                                      DefectLists& out)
{
    if (list.size() < defect_header_bytes)
        return sense::parameter_list_length_error;
    const std::uint8_t options = list[1];
    if ((options & unsupported_options) || (!(options & fov) && (options & options_needing_fov)))
        return sense::invalid_field_in_parameter_list;
    const std::size_t length = be(&list[2], 2);
    if (length % defect_descriptor_bytes)
        return sense::invalid_field_in_parameter_list;
    // The list may be longer than its header declares, and the surplus is ignored; a shorter one
    // is refused before the loop could read past its end.
    if (list.size() < defect_header_bytes + length || length / defect_descriptor_bytes > room)
        return sense::parameter_list_length_error;

    DefectLists lists;
    for (std::size_t at = defect_header_bytes; at < defect_header_bytes + length; at += defect_descriptor_bytes) {
        const std::uint8_t* p = &list[at];
        Defect d{be(p, 3), p[3], 0};
        bool grown = false;
        if (format == defect_format_korva) {
            grown = p[4] & grown_flag;
            d.bytes_from_index = be(p + 5, 3);
        } else {
            const std::uint32_t bfi = be(p + 4, 4);
            // The stored position has 24 bits. 00FFFFFEh is the highest that passes; 00FFFFFFh is
            // refused because once stored it would read as the whole track, and larger values
            // would not fit. FFFFFFFFh is translated to the 24-bit mark instead.
            if (bfi != bfi_whole_track && bfi >= korva_whole_track)
                return sense::invalid_field_in_parameter_list;
            d.bytes_from_index = bfi == bfi_whole_track ? korva_whole_track : bfi;
        }
        (grown ? lists.grown : lists.primary).push_back(d);
    }
    out = std::move(lists);
    return std::nullopt;
}

// The count is part of the seed, so lists of different lengths start from different seeds. A count
// of zero or less gives empty lists. Equal entries are not removed.
DefectLists factory_defects(int count)
{
    Pattern pattern(0x44454654u + std::uint32_t(count));
    std::vector<Defect> found;
    for (int i = 0; i < count; ++i)
        found.push_back(
            {pattern.below(user_cylinders), std::uint8_t(pattern.below(user_heads)), pattern.below(user_track_bytes)});
    // Order is by cylinder, then head, then position on the track.
    std::sort(found.begin(), found.end(), [](const Defect& a, const Defect& b) {
        return std::tie(a.cylinder, a.head, a.bytes_from_index) < std::tie(b.cylinder, b.head, b.bytes_from_index);
    });
    return {std::move(found), {}};
}

}  // namespace bench
