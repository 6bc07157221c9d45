// The three-copy verification of a stored item, and which copy may stand
// for the item afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "drive/code_verification.h"
#include "drive/reserved_area_map.h"
#include "utility/drive_rig.h"

namespace bench {
namespace {

// Sectors are 512 bytes, so one copy is 64 * 512 = 32768 bytes, the byte count the trace shows for
// each read of it.
constexpr int overlay_sectors = 64;

std::vector<uint8_t> pattern_bytes(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // i * 13 alone repeats after 256 bytes, which would make the sectors identical. Adding i / 512
    // shifts each sector by one: with seed 7, byte 0 is 7 and byte 512 is 8, so data taken from a
    // neighbouring sector does not match.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + seed + i / 512);
    return v;
}

// Overlay 1 stored three times; copy `odd` (1-3, 0 none) differs in one byte.
std::function<void(DriveImage&)> overlay1_copies(int odd, std::size_t odd_at = 100)
{
    // Captures by value because the returned function runs later, when the rig prepares its drive
    // image, after the arguments of this call are gone.
    return [=](DriveImage& image) {
        const auto copies = image.eeprom.map().of(StoredItem::overlay1);
        for (int n = 1; n <= 3; ++n) {
            std::vector<uint8_t> data = pattern_bytes(overlay_sectors * 512, 7);
            // Inverting all the bits makes the byte differ whatever it held. Byte 100 with seed 7
            // is 100 * 13 + 7 = 1307, which is 27 in eight bits, and becomes 228.
            if (n == odd)
                data[odd_at] ^= 0xFF;
            image.reserved_area.write(copies[std::size_t(n - 1)], overlay_sectors, data);
        }
    };
}

// Reads the map before comparing, so the transcript holds the map's headings, which after_map
// needs in order to cut off what came before the verification.
uint8_t verify_overlay1()
{
    read_reserved_area_map();
    return compare_code_reserved_area(KORVA1);
}

// What the verification printed after the map's headings.
std::string after_map(const std::string& transcript)
{
    // The heading has to be in the transcript. The search takes its first occurrence and keeps
    // everything behind it, which is an empty string when the verification printed nothing.
    const std::string last = "Read Write head and cylinder locations:\n";
    return transcript.substr(transcript.find(last) + last.size());
}

// The pass reads copies 1, 2, 3 and then 1 again, and compares after each read from the second on:
// 1 with 2, 2 with 3, 3 with 1. That leaves copy 3 in buffer A and copy 1 in buffer B. The result
// starts at 9 so that a 0 must have come from the call.
TEST(CodeVerification, three_equal_copies_are_good_without_a_question)
{
    DriveRig b({}, overlay1_copies(0));
    uint8_t result = 9;
    b.run([&] { result = verify_overlay1(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after_map(b.transcript()), "...done verifying valid data for code copies 1 and 2\n"
                                         "...done verifying valid data for code copies 2 and 3\n"
                                         "...done verifying valid data for code copies 3 and 1\n"
                                         "Copy 1 of data good.\nCopy 2 of data good.\nCopy 3 of data good.\n");
    // Two reads of the same sectors: copy 1 opens the pass and is fetched again to close the
    // circle with copy 3.
    EXPECT_EQ(count_of(b.trace(), "READ RESERVED SECTORS  cdb=E8 00 00 00 02 00 00 4F 40 00 good bytes=32768"), 2u);
    EXPECT_EQ(bufa_copy, 3);
    EXPECT_EQ(bufb_copy, 1);
}

// One matching comparison is enough to call both of its copies good. With copy 2 odd, 1-2 and 2-3
// fail and each takes one "n", then 3-1 matches and clears copies 1 and 3. The result is 0
// although copy 2 is reported bad.
TEST(CodeVerification, an_odd_copy_declined_twice_is_reported_and_the_result_is_zero)
{
    DriveRig b({}, overlay1_copies(2));
    uint8_t result = 9;
    b.run([&] { result = verify_overlay1(); }, "nn");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after_map(b.transcript()), "...Invalid code for copies 1 and 2\nDo you wish to retry [Y/N] \n"
                                         "...Invalid code for copies 2 and 3\nDo you wish to retry [Y/N] \n"
                                         "...done verifying valid data for code copies 3 and 1\n"
                                         "Copy 1 of data good.\nCopy 2 of data bad.\nCopy 3 of data good.\n");
}

// A yes at the first mismatch stops the pass before any pair has matched, so all three copies
// count as bad. The closing question then decides the result: "n" gives 0 and "y" gives 1. Either
// case of the letter is taken.
TEST(CodeVerification, yes_to_a_retry_skips_the_rest_and_asks_once_more)
{
    const struct {
        const char* answers;
        uint8_t result;
    } cases[] = {{"yn", 0}, {"Yy", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        DriveRig b({}, overlay1_copies(2));
        uint8_t result = 9;
        b.run([&] { result = verify_overlay1(); }, c.answers);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(after_map(b.transcript()), "...Invalid code for copies 1 and 2\nDo you wish to retry [Y/N] \n"
                                             "Copy 1 of data bad.\nCopy 2 of data bad.\nCopy 3 of data bad.\n"
                                             "\nThere is one bad copy on the drive. Do you wish to retry: Y/N \n");
        // Only copies 1 and 2 were read. Even the answer that gives 1 starts no second pass in
        // here; repeating is left to the caller.
        EXPECT_EQ(count_of(b.trace(), "READ RESERVED SECTORS"), 2u);
    }
}

TEST(CodeVerification, comparison_covers_exactly_the_copy)
{
    // A difference just past the 64 sectors of a copy is never read.
    DriveRig b({}, [](DriveImage& image) {
        overlay1_copies(0)(image);
        const auto copy2 = image.eeprom.map().of(StoredItem::overlay1)[1];
        // Reads copy 2 with one sector more and flips the last byte, index 65 * 512 - 1 = 33279.
        // The copy itself ends at index 32767, so its contents go back unchanged and all three
        // copies must still be good.
        std::vector<uint8_t> track = image.reserved_area.read(copy2, overlay_sectors + 1);
        track.back() ^= 0xFF;
        image.reserved_area.write(copy2, overlay_sectors + 1, track);
    });
    uint8_t result = 9;
    b.run([&] { result = verify_overlay1(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count_of(b.transcript(), "good."), 3u);
}

// How far the pass got decides the verdicts. A failure on read 1 comes before any comparison, so
// all copies are bad; on read 3 only 1 and 2 have matched; on read 4 copies 2 and 3 have matched
// too, so all are good. The closing question still follows, and its answer is the result.
// Declining the retry brings the exit question first, which is why the first case needs three
// answers.
TEST(CodeVerification, read_failures_end_the_pass_with_the_unconfirmed_copies_bad)
{
    const struct {
        const char* what;
        std::string fault;
        const char* answers;
        const char* printed;
        uint8_t result;
    } cases[] = {
        {"time-out on read 1", "op=e8,do=timeout", "nny",
         "\nTimeout reading first copy of code:\nDo you wish to retry [Y/N] \n\nDo you wish to exit QUORVEX: [Y/N] "
         "Copy 1 of data bad.\nCopy 2 of data bad.\nCopy 3 of data bad.\n"
         "\nThere is one bad copy on the drive. Do you wish to retry: Y/N \n",
         1},
        {"error on read 3: the status report alone", "op=e8,nth=3,do=check=03/11/00,times=2", "yn",
         "...done verifying valid data for code copies 1 and 2\n"
         "\nHost status = 00, target status = 02\nSensekey = 03, sensecode = 11, sensebyte14 = 00\n"
         "Do you wish to retry [Y/N] \n"
         "Copy 1 of data good.\nCopy 2 of data good.\nCopy 3 of data bad.\n"
         "\nThere is one bad copy on the drive. Do you wish to retry: Y/N \n",
         0},
        {"time-out on read 4", "op=e8,nth=4,do=timeout", "yy",
         "...done verifying valid data for code copies 1 and 2\n"
         "...done verifying valid data for code copies 2 and 3\n"
         "\nTimeout reading first copy of code:\nDo you wish to retry [Y/N] \n"
         "Copy 1 of data good.\nCopy 2 of data good.\nCopy 3 of data good.\n"
         "\nThere is one bad copy on the drive. Do you wish to retry: Y/N \n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRig b({c.fault}, overlay1_copies(0));
        uint8_t result = 9;
        b.run([&] { result = verify_overlay1(); }, c.answers);
        EXPECT_EQ(after_map(b.transcript()), c.printed);
        EXPECT_EQ(result, c.result);
    }
}

TEST(CodeVerification, yes_to_exit_after_a_failed_read_ends_the_run)
{
    // Only the second read times out. The answers are "n" to the retry and "y" to the exit, so
    // verify_overlay1 does not return and there is no result to check.
    DriveRig b({"op=e8,nth=2,do=timeout"}, overlay1_copies(0));
    const ProgramEnd end = b.run([&] { verify_overlay1(); }, "ny");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(after_map(b.transcript()), "Timeout reading second copy of code:\nDo you wish to retry [Y/N] \n"
                                         "\nDo you wish to exit QUORVEX: [Y/N] \nExiting QUORVEX");
}

TEST(CodeVerification, read_write_area_is_four_sectors_whatever_the_map_counts)
{
    // The EEPROM is altered before the map is read. The request must still ask for 4 sectors, 4 *
    // 512 = 2048 bytes, and again appears twice because copy 1 is read twice.
    DriveRig b({}, [](DriveImage& image) { image.eeprom.write(0x0057, 0x10); });
    b.run([&] {
        read_reserved_area_map();
        compare_code_reserved_area(READWRITE);
    });
    EXPECT_EQ(count_of(b.trace(), "cdb=E8 00 00 01 03 00 00 4F 04 00 good bytes=2048"), 2u);
}

// A result of 0 therefore does not prove that something was compared: for these types it comes
// back with no read sent and nothing printed.
TEST(CodeVerification, types_without_a_stored_length_read_nothing)
{
    for (int8_t type : {KORVA3, DEFECT}) {
        DriveRig b;
        uint8_t result = 9;
        b.run([&] {
            read_reserved_area_map();
            result = compare_code_reserved_area(type);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(count_of(b.trace(), "READ RESERVED SECTORS"), 0u);
        EXPECT_EQ(after_map(b.transcript()), "");
    }
}

// Verifies overlay 1 with those answers and says whether buffer A then
// holds a confirmed copy.
int confirmed_after_verifying_overlay1(DriveRig& b, const char* answers)
{
    // Stays -1 if the program ends before the check is reached, which keeps that apart from 0, no
    // confirmed copy. The check belongs after the verification and inside the run, as it judges
    // what the pass left in the buffers.
    int confirmed = -1;
    b.run(
        [&] {
            verify_overlay1();
            confirmed = confirmed_copy_in_bufa();
        },
        answers);
    return confirmed;
}

// After a full pass buffer A holds copy 3 and buffer B copy 1. Copy 3 stands if it matched copy 2
// or copy 1, which holds for odd copies 0, 1 and 2. With copy 3 odd only 1-2 matched, so copy 1
// has to end up in buffer A.
TEST(ConfirmedCopy, the_copy_in_buffer_a_stands_only_when_a_comparison_confirmed_it)
{
    const struct {
        int odd;
        const char* answers;
        int confirmed;
        uint8_t copy;  // the copy buffer A holds afterwards
    } cases[] = {
        {0, "", 1, 3},
        {2, "nn", 1, 3},
        {3, "nn", 1, 1},  // copy 3 is the odd one: buffer B's copy 1 takes its place
        {1, "nn", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odd);
        DriveRig b({}, overlay1_copies(c.odd));
        const int confirmed = confirmed_after_verifying_overlay1(b, c.answers);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(bufa_copy, c.copy);
        // Byte 100 is the one overlay1_copies inverts, so it tells a proper copy (27) from the odd
        // one (228).
        EXPECT_EQ(bufa[100], pattern_bytes(200, 7)[100]);
    }
}

TEST(ConfirmedCopy, none_when_every_pair_differs_or_the_pass_ended_early)
{
    // Copy 2 differs from copy 1 at byte 100 and copy 3 at byte 200, so copies 2 and 3 differ from
    // each other at both places and no pair matches.
    const auto three_different = [](DriveImage& image) {
        overlay1_copies(2, 100)(image);
        const auto copy3 = image.eeprom.map().of(StoredItem::overlay1)[2];
        std::vector<uint8_t> data = image.reserved_area.read(copy3, overlay_sectors);
        data[200] ^= 0xFF;
        image.reserved_area.write(copy3, overlay_sectors, data);
    };
    const struct {
        const char* what;
        std::vector<std::string> faults;
        std::function<void(DriveImage&)> prepare;
        const char* answers;
    } cases[] = {
        {"three different copies", {}, three_different, "nnnn"},
        {"a time-out on read 1", {"op=e8,do=timeout"}, overlay1_copies(0), "nnn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRig b(c.faults, c.prepare);
        const int confirmed = confirmed_after_verifying_overlay1(b, c.answers);
        EXPECT_EQ(confirmed, 0);
    }
}

}  // namespace
}  // namespace bench
