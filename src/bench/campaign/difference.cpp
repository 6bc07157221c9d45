#include "bench/campaign/difference.h"

#include <algorithm>
#include <cstdio>

namespace bench::campaign {

namespace {

std::string hex(std::size_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*zXh", digits, value);
    return text;
}

std::string value_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return at < bytes.size() ? hex(bytes[at], 2) : "end";
}

// As quorvex-drive info shows the map: "track 06/03".
std::string track_name(TrackAddress t)
{
    char text[16];
    std::snprintf(text, sizeof text, "track %02X/%02X", t.cylinder, t.head);
    return text;
}

// The item of the reserved area that byte `at` of the whole area belongs to,
// and the offset in it: a stored item's copy as the map places it, the
// manufacture-data track, or a bare track.
std::string reserved_item(const ReservedArea& area, const ReservedAreaMap& map, std::size_t at, std::size_t& offset)
{
    const std::size_t track = area.geometry().track_bytes();
    for (StoredItem item : stored_items)
        for (int c = 0; c < 3; ++c) {
            const TrackAddress start = map.of(item)[std::size_t(c)];
            const std::size_t from = std::size_t(area.track_index(start)) * track;
            const std::size_t bytes = std::size_t(map.copy_sectors(item, area.geometry())) * sector_bytes;
            if (area.holds(start, 1) && at >= from && at < from + bytes) {
                offset = at - from;
                return std::string(stored_item_name(item)) + " copy " + std::to_string(c + 1) + " (" +
                       track_name(start) + ")";
            }
        }
    const TrackAddress t = area.track_at(int(at / track));
    offset = at % track;
    return t == map.manufacture_data ? "manufacture-data track (" + track_name(t) + ")" : "reserved " + track_name(t);
}

std::string faults_text(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& f : faults)
        text += (text.empty() ? "" : " ") + f;
    return text.empty() ? "none" : text;
}

}  // namespace

std::string bytes_difference(const std::string& item, const std::vector<std::uint8_t>& now,
                             const std::vector<std::uint8_t>& want, const std::string& whose)
{
    std::size_t at = 0;
    while (at < now.size() && at < want.size() && now[at] == want[at])
        ++at;
    if (at == now.size() && at == want.size())
        return {};
    return item + " at " + hex(at, 4) + ": " + value_at(now, at) + ", " + whose + " " + value_at(want, at);
}

std::string drive_difference(const DriveImage& now, const DriveImage& want, const std::string& whose)
{
    if (now.eeprom.bytes != want.eeprom.bytes)
        return bytes_difference("EEPROM", {now.eeprom.bytes.begin(), now.eeprom.bytes.end()},
                                {want.eeprom.bytes.begin(), want.eeprom.bytes.end()}, whose);
    const ReservedArea& a = now.reserved_area;
    const ReservedArea& b = want.reserved_area;
    if (a.geometry() != b.geometry())
        return "the reserved area's geometry differs from " + whose;
    const std::size_t track = a.geometry().track_bytes();
    for (int t = 0; t < a.geometry().tracks(); ++t) {
        const auto x = a.track_bytes(t), y = b.track_bytes(t);
        // A track the two share (a blank one among them) is the same bytes.
        if (x.data() == y.data() || std::equal(x.begin(), x.end(), y.begin()))
            continue;
        for (std::size_t i = 0; i < track; ++i)
            if (x[i] != y[i]) {
                std::size_t offset = 0;
                const std::string item = reserved_item(b, want.eeprom.map(), std::size_t(t) * track + i, offset);
                return item + " at " + hex(offset, 4) + ": " + hex(x[i], 2) + ", " + whose + " " + hex(y[i], 2);
            }
    }
    // The key is a secret: that it differs is all a detail says of it.
    if (now.access_key != want.access_key)
        return "the access key differs from " + whose;
    if (now.jumper_installed != want.jumper_installed)
        return std::string("the J6 jumper: ") + (now.jumper_installed ? "in" : "out") + ", " + whose + " " +
               (want.jumper_installed ? "in" : "out");
    if (now.faults != want.faults)
        return "armed faults: " + faults_text(now.faults) + ", " + whose + " " + faults_text(want.faults);
    return {};
}

std::string files_difference(const FolderFiles& now, const FolderFiles& want, const std::string& whose,
                             bool extra_allowed)
{
    auto n = now.begin();
    auto w = want.begin();
    while (n != now.end() || w != want.end()) {
        if (w == want.end() || (n != now.end() && n->first < w->first)) {
            if (!extra_allowed)
                return "file " + n->first + ": not in " + whose + " folder";
            ++n;
        } else if (n == now.end() || w->first < n->first) {
            return "file " + w->first + ": missing, " + whose + " " + std::to_string(w->second.size()) + " bytes";
        } else {
            if (n->second != w->second)
                return bytes_difference("file " + n->first, n->second, w->second, whose);
            ++n;
            ++w;
        }
    }
    return {};
}

}  // namespace bench::campaign
