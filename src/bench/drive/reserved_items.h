// The items of the reserved area as the drive's firmware finds them through
// the EEPROM's map.
//
//   compare_copies(image, item)     the three copies against each other
//   powers_up_in_ram(image)         the jumper is in and the stored primary
//                                   code is good: three equal, not blank copies
//   read_stored_defects(image)      the defect lists from the first copy of
//                                   the defect-list track that holds them
#pragma once

#include <array>

#include "bench/drive/defect_list.h"
#include "bench/drive/eeprom.h"
#include "bench/drive/image.h"

namespace bench {

struct CopyComparison {
    bool on_area = true;         // every copy lies inside the reserved area
    bool blank = false;          // every copy all zeros
    std::array<bool, 3> same{};  // copies 1 and 2, 2 and 3, 3 and 1

    bool agree() const { return on_area && same[0] && same[1] && same[2]; }
};

CopyComparison compare_copies(const DriveImage& image, StoredItem item);
bool powers_up_in_ram(const DriveImage& image);

struct StoredDefects {
    DefectTrack state = DefectTrack::blank;  // valid: a copy holds a list; damaged: none does, one is spoilt
    DefectLists lists;
    int copy = 0;  // which copy (1-3) they came from
};
StoredDefects read_stored_defects(const DriveImage& image);

}  // namespace bench
