/*
 * Finds the three copies of an item through the EEPROM's map and judges them by their contents.
 * The map can point off the reserved area, so each place is checked with holds() before it is
 * read.
 */
#include "bench/drive/reserved_items.h"

#include <algorithm>

namespace bench {

CopyComparison compare_copies(const DriveImage& image, StoredItem item)
{
    CopyComparison c;
    const ReservedArea& area = image.reserved_area;
    const ReservedAreaMap map = image.eeprom.map();
    const int sectors = map.copy_sectors(item, area.geometry());
    std::array<std::vector<std::uint8_t>, 3> copy;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!area.holds(map.of(item)[i], sectors)) {
            // The flags in same are still false here, so agree() fails too.
            c.on_area = false;
            return c;
        }
        copy[i] = area.read(map.of(item)[i], sectors);
    }
    c.same = {copy[0] == copy[1], copy[1] == copy[2], copy[2] == copy[0]};
    c.blank = std::all_of(copy.begin(), copy.end(), [](const std::vector<std::uint8_t>& b) {
        return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
    });
    return c;
}

bool powers_up_in_ram(const DriveImage& image)
{
    if (!image.jumper_installed)
        return false;
    const CopyComparison c = compare_copies(image, StoredItem::primary);
    // Three blank copies also agree, so agreement alone does not prove there is code to run.
    return c.agree() && !c.blank;
}

StoredDefects read_stored_defects(const DriveImage& image)
{
    const ReservedArea& area = image.reserved_area;
    const Geometry& g = area.geometry();
    const ReservedAreaMap map = image.eeprom.map();
    const auto& copies = map.of(StoredItem::defect_list);
    StoredDefects found;
    for (std::size_t i = 0; i < 3; ++i) {
        DefectLists lists;
        const DefectTrack state = area.holds(copies[i], g.sectors_per_track)
                                      ? read_defect_track(area.read(copies[i], g.sectors_per_track), lists)
                                      : DefectTrack::damaged;
        // The first valid copy ends the search, even when an earlier one was damaged; copies count
        // from 1.
        if (state == DefectTrack::valid)
            return {DefectTrack::valid, std::move(lists), int(i) + 1};
        // Damage outlasts blank copies: blank, damaged, blank ends as damaged, and only three
        // blank copies leave the state blank. A copy off the area counts as damaged.
        if (state == DefectTrack::damaged)
            found.state = DefectTrack::damaged;
    }
    return found;
}

}  // namespace bench
