// The defect-list track: lists that fill it exactly come back whole; lists
// that would run past its end are refused rather than written past it.
#include "bench/drive/defect_list.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(DefectTrack, lists_fill_the_track_up_to_its_room_and_no_further)
{
    constexpr std::size_t track_bytes = 16 + 4 * 8;  // header and four descriptors
    ASSERT_EQ(defect_track_room(track_bytes), 4u);
    const DefectLists full{{{1, 2, 3}, {4, 5, 6}, {7, 0, 0xFFFFFF}}, {{9, 1, 10}}};
    const auto track = defect_track(full, track_bytes);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->size(), track_bytes);
    DefectLists back;
    EXPECT_EQ(read_defect_track(*track, back), DefectTrack::valid);
    EXPECT_EQ(back, full);

    DefectLists over = full;
    over.grown.push_back({11, 0, 12});
    EXPECT_FALSE(defect_track(over, track_bytes));
    EXPECT_FALSE(defect_track({}, 15)) << "no room even for the header";
}

}  // namespace
}  // namespace bench
