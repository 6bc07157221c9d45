// The two data buffers: clearing, comparison with wrap-around and the
// remembered first difference, single bytes and loading files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers/buffers.h"
#include "utility/scratch_image.h"

namespace {

// One allocation holds both buffers back to back, A in the first half and B in the second, so a
// test can fill them together. It outlives each test, as do the global pointers into it.
std::vector<uint8_t> block(2 * BUFFER_BYTES);

struct Buffers : ::testing::Test {
    // The pointers must be set before a test calls a buffer function. Zeroing startaddress drops
    // the difference remembered from an earlier test.
    void SetUp() override
    {
        bufa = block.data();
        bufb = block.data() + BUFFER_BYTES;
        std::fill(block.begin(), block.end(), 0);
        startaddress = 0;
    }
    // The path is relative to the working directory. Recording it in made lets TearDown remove the
    // file even after a failed expectation.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = "buffers-" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        made.push_back(path);
        return path;
    }
    void TearDown() override
    {
        for (const std::string& p : made)
            std::filesystem::remove(p);
    }
    std::vector<std::string> made;
};

TEST_F(Buffers, clear_takes_lower_case_and_fills_every_byte)
{
    std::fill(block.begin(), block.end(), 0x5A);
    clear_buffer('b');
    EXPECT_EQ(std::count(bufb, bufb + BUFFER_BYTES, 0), long(BUFFER_BYTES));
    // A's last byte sits directly before B's first, so it would show a clear of B that began too
    // early.
    EXPECT_EQ(bufa[0xFFFF], 0x5A);
    clear_buffer('A');
    EXPECT_EQ(std::count(bufa, bufa + BUFFER_BYTES, 0), long(BUFFER_BYTES));
}

TEST_F(Buffers, getbyte_and_putbyte_take_exactly_B_for_buffer_B)
{
    // Both writes use offset 7, so a mix-up would overwrite the first value. Unlike clear_buffer,
    // these calls send lower-case 'b' to A.
    putbyte('B', 7, 0x11);
    putbyte('b', 7, 0x22);
    EXPECT_EQ(bufb[7], 0x11);
    EXPECT_EQ(bufa[7], 0x22);
    EXPECT_EQ(getbyte('b', 7), 0x22);
    EXPECT_EQ(getbyte('B', 7), 0x11);
}

TEST_F(Buffers, only_exactly_B_names_buffer_B)
{
    // 'D' (both buffers as one area) starts where A does.
    const struct {
        int8_t id;
        uint8_t* start;
    } cases[] = {{'B', bufb}, {'A', bufa}, {'b', bufa}, {'D', bufa}, {0, bufa}};
    for (const auto& c : cases)
        EXPECT_EQ(buffer_of(c.id), c.start) << int(c.id);
}

TEST_F(Buffers, compare_keeps_the_last_difference_found)
{
    bufb[0x20] = 1;
    EXPECT_EQ(compbuf(0, 0xFFFF), 0xFF);
    EXPECT_EQ(get_miscompare_addr(), 0x20);
    bufb[0x20] = 0;
    bufb[0x100] = 1;
    EXPECT_EQ(compbuf(0, 0xFFFF), 0xFF);
    EXPECT_EQ(get_miscompare_addr(), 0x100);
    bufb[0x100] = 0;
    // An equal compare returns 0 and leaves the remembered address alone, so the address says
    // something about the latest compare only after 0xFF.
    EXPECT_EQ(compbuf(0, 0xFFFF), 0);
    EXPECT_EQ(get_miscompare_addr(), 0x100);
}

TEST_F(Buffers, compare_of_ffff_covers_the_last_byte)
{
    bufa[0xFFFF] = 9;
    EXPECT_EQ(compbuf(0, 0xFFFF), 0xFF);
    EXPECT_EQ(get_miscompare_addr(), 0xFFFF);
    // Length 0xFFFF takes in all 0x10000 bytes; one less no longer reaches offset 0xFFFF.
    EXPECT_EQ(compbuf(0, 0xFFFE), 0);
}

TEST_F(Buffers, compare_wraps_within_the_buffers)
{
    bufb[0x000F] = 3;
    // From 0xFFF0, 0x10 bytes reach the end and the other 0x10 cover 0x0000 to 0x000F. A length of
    // 0x1F stops at 0x000E, just short of the difference.
    EXPECT_EQ(compbuf(0xFFF0, 0x20), 0xFF);
    EXPECT_EQ(get_miscompare_addr(), 0x000F);
    EXPECT_EQ(compbuf(0xFFF0, 0x1F), 0);
}

TEST_F(Buffers, compare_of_nothing_is_equal)
{
    bufb[0] = 1;
    // A non-zero marker shows that a zero length leaves the address untouched, even though the
    // first bytes differ.
    startaddress = 0x1234;
    EXPECT_EQ(compbuf(0, 0), 0);
    EXPECT_EQ(get_miscompare_addr(), 0x1234);
}

TEST_F(Buffers, load_reads_what_the_file_has_and_leaves_the_rest)
{
    std::fill(bufa, bufa + BUFFER_BYTES, 0xEE);
    const std::string name = file("ten", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(load_buffer_file(name.c_str(), 'A', 0, 0xFFFF), 0);
    EXPECT_EQ(bufa[0], 1);
    EXPECT_EQ(bufa[9], 10);
    EXPECT_EQ(bufa[10], 0xEE);
    EXPECT_EQ(loaded_bytes, 10u);
    EXPECT_EQ(load_file_longer, 0);
}

TEST_F(Buffers, load_of_a_long_file_fills_the_buffer_with_its_start)
{
    std::vector<uint8_t> bytes(70000);
    // i * 7 alone repeats every 256 bytes; adding i / 256 makes neighbouring blocks differ, so a
    // misplaced block is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + i / 256);
    const std::string name = file("long", bytes);
    EXPECT_EQ(load_buffer_file(name.c_str(), 'B', 0, 0xFFFF), 0);
    EXPECT_TRUE(std::equal(bufb, bufb + BUFFER_BYTES, bytes.begin()));
    EXPECT_EQ(bufa[0], 0);
    EXPECT_EQ(loaded_bytes, BUFFER_BYTES);
    // 70000 - 65536 leaves 4464 bytes unread, which sets the flag.
    EXPECT_EQ(load_file_longer, 1);
}

TEST_F(Buffers, load_stops_at_the_length_asked_for)
{
    const std::string name = file("rw", std::vector<uint8_t>(3000, 0x44));
    EXPECT_EQ(load_buffer_file(name.c_str(), 'A', 0, 2048), 0);
    EXPECT_EQ(bufa[2047], 0x44);
    EXPECT_EQ(bufa[2048], 0);
    EXPECT_EQ(loaded_bytes, 2048u);
    EXPECT_EQ(load_file_longer, 1);
}

TEST_F(Buffers, load_wraps_its_window_within_the_buffer)
{
    std::vector<uint8_t> bytes(0x20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    const std::string name = file("wrap", bytes);
    EXPECT_EQ(load_buffer_file(name.c_str(), 'B', 0xFFF0, 0xFFFF), 0);
    EXPECT_EQ(bufb[0xFFF0], 1);
    EXPECT_EQ(bufb[0xFFFF], 0x10);
    EXPECT_EQ(bufb[0x0000], 0x11);
    EXPECT_EQ(bufb[0x000F], 0x20);
    // The wrap returns to B's own start and does not spill into A.
    EXPECT_EQ(bufa[0], 0);
}

TEST_F(Buffers, missing_file_is_minus_one)
{
    EXPECT_EQ(load_buffer_file("/nonexistent/quorvex-file", 'A', 0, 0xFFFF), -1);
    // SetUp does not reset loaded_bytes, so after an earlier load the zero must come from the
    // failed call.
    EXPECT_EQ(loaded_bytes, 0u);
}

}  // namespace
