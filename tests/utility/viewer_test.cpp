// The buffer viewer: the dump's layout, paging and scrolling read back from
// the screen, addresses typed in, the buffer switch, and the 64 KB wrap.
#include <gtest/gtest.h>

#include <cstdio>

#include "buffers/buffers.h"
#include "console/viewer.h"
#include "utility/drive_rig.h"

namespace bench {
namespace {

// Runs the viewer on two 64 KB buffers of known bytes with a scripted string of keys, then
// compares the screen it leaves with lines worked out here. Constructing a Viewer does the whole
// run, so each test only reads rows afterwards. The two buffers get different patterns, which lets
// a line from the wrong buffer or address show up as a mismatch against dump_line().
uint8_t a_byte(uint32_t i) { return uint8_t(i ^ (i >> 8)); }
uint8_t b_byte(uint32_t i) { return uint8_t(0xB0 + (i % 7)); }

// Both the screen rows and the expected lines pass through here, so trailing blanks don't affect a
// comparison.
std::string rstrip(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// A dump line as the viewer draws it.
std::string dump_line(const uint8_t* base, uint16_t address)
{
    char text[100];
    int n = std::snprintf(text, sizeof text, "%04X:", address);
    for (int k = 0; k < 16; ++k) {
        // The cast wraps the address within 64 KB, so the byte after FFFFh is the one at 0000h.
        n += std::snprintf(text + n, sizeof text - std::size_t(n), " %02X", base[uint16_t(address + k)]);
        if (k % 4 == 3)
            text[n++] = ' ';
    }
    // The address takes 5 columns, the bytes 48 and the group gaps 4; these two blanks make the
    // characters start at column 59.
    text[n++] = ' ';
    text[n++] = ' ';
    for (int k = 0; k < 16; ++k) {
        const uint8_t c = base[uint16_t(address + k)];
        text[n++] = c >= 0x21 && c <= 0x7F ? char(c) : '.';
        if (k % 4 == 3)
            text[n++] = ' ';
    }
    text[n] = '\0';
    return rstrip(text);
}

struct Viewer {
    // Shows buffer `buf` from `address` and types `keys`; the run ends when
    // the viewer waits for a key after the last.
    Viewer(int8_t buf, uint16_t address, const std::string& keys)
    {
        b.run(
            [&] {
                // The counter is wider than 16 bits because a uint16_t could never reach 0x10000
                // and end the loop.
                for (uint32_t i = 0; i < 0x10000; ++i) {
                    bufa[i] = a_byte(i);
                    bufb[i] = b_byte(i);
                }
                // Values on both sides of the printable range's limits, placed together for the
                // character test.
                bufa[0x40] = 0x20;
                bufa[0x41] = 0x7F;
                bufa[0x42] = 0x80;
                bufa[0x43] = 0xFF;
                bufa[0x44] = 0x21;
                a = bufa;
                bb = bufb;
                displaybuf(buf, address);
                // Reached only if displaybuf() returns; a run that ends while the viewer waits for
                // a key leaves this false.
                returned = true;
            },
            keys);
    }
    std::string row(int r) { return rstrip(b.rig->pc().video().row_text(0, r)); }
    uint16_t top() { return uint16_t(std::stoul(row(1).substr(0, 4), nullptr, 16)); }

    DriveRig b;
    uint8_t* a = nullptr;
    uint8_t* bb = nullptr;
    bool returned = false;
};

TEST(Viewer, the_screen_shows_twenty_lines_from_the_aligned_start)
{
    // 0123h is rounded down to 0120h, so row 20 shows 0250h.
    Viewer v('a', 0x0123, "");
    EXPECT_EQ(v.row(0), "ADDR                     BUFFER A DATA                            ASCII");
    for (int r = 1; r <= 20; ++r)
        EXPECT_EQ(v.row(r), dump_line(v.a, uint16_t(0x0120 + 0x10 * (r - 1)))) << r;
    EXPECT_EQ(v.row(21), "");
    EXPECT_EQ(v.row(22), "Use PAGE and ARROW keys, (B)UFFER, (A)DDRESS [hex], ESCAPE");
    EXPECT_EQ(v.row(23), "COMMAND?");
}

TEST(Viewer, characters_shown_are_21h_to_7Fh)
{
    Viewer v('A', 0x0040, "");
    // Bytes 40h to 44h hold 20h, 7Fh, 80h, FFh and 21h; the blank before the last is the gap after
    // four characters.
    EXPECT_EQ(v.row(1).substr(59, 6), ".\x7F.. !");
}

TEST(Viewer, lines_past_FFF0h_wrap_to_the_start_of_the_same_buffer)
{
    for (int8_t buf : {int8_t('A'), int8_t('B')}) {
        SCOPED_TRACE(buf);
        Viewer v(buf, 0xFF00, "");
        const uint8_t* base = buf == 'B' ? v.bb : v.a;
        // Row 16 is 15 lines below FF00h, the last line before the wrap.
        EXPECT_EQ(v.row(16), dump_line(base, 0xFFF0));
        EXPECT_EQ(v.row(17), dump_line(base, 0x0000));
        EXPECT_EQ(v.row(20), dump_line(base, 0x0030));
    }
}

TEST(Viewer, page_and_arrow_keys_move_from_the_top_line_shown)
{
    // A page is 20 lines of 16 bytes, 140h: up from 0000h gives FEC0h, and down from the typed
    // 1FFh, shown as 01F0h, gives 0330h.
    const struct {
        const char* keys;
        uint16_t start;
        uint16_t top;
    } cases[] = {
        {"<PGUP>", 0x0000, 0xFEC0},
        {"<PGDN>", 0x0000, 0x0140},
        {"<UP>", 0x0000, 0xFFF0},
        {"<DOWN>", 0x0000, 0x0010},
        {"<DOWN><DOWN>", 0x1000, 0x1020},
        {"<KP9>", 0x1000, 0x0EC0},
        {"<KP3>", 0x1000, 0x1140},
        {"<KP8>", 0x1000, 0x0FF0},
        {"<KP2>", 0x1000, 0x1010},
        {"a1FF<ENTER><DOWN>", 0x0000, 0x0200},
        {"a1FF<ENTER><PGDN>", 0x0000, 0x0330},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Viewer v('A', c.start, c.keys);
        EXPECT_EQ(v.top(), c.top);
        EXPECT_EQ(v.row(20), dump_line(v.a, uint16_t(c.top + 0x130)));
    }
}

TEST(Viewer, typed_addresses)
{
    // Typed addresses are aligned down too, and of more than four digits the last four count:
    // 12345678 gives 5670h. Enter alone keeps the top line, while xyz and qqqqqq12 are expected
    // one page further on, at 0240h.
    const struct {
        const char* keys;
        uint16_t top;
    } cases[] = {
        {"a1FF<ENTER>", 0x01F0}, {"azz10<ENTER>", 0x0010},     {"axyz<ENTER>", 0x0140 + 0x0100},
        {"a<ENTER>", 0x0100},    {"a12345678<ENTER>", 0x5670}, {"aqqqqqq12<ENTER>", 0x0240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // After the first drawing the cursor waits after "COMMAND?"; any
        // key puts the prompt back with its blank.
        Viewer v('A', 0x0100, std::string("q") + c.keys);
        EXPECT_EQ(v.top(), c.top);
        EXPECT_EQ(v.row(22), "Use PAGE and ARROW keys, (B)UFFER, (A)DDRESS [hex], ESCAPE");
        EXPECT_EQ(v.row(23).substr(0, 23), "COMMAND? Address[hex] =");
    }
}

TEST(Viewer, the_address_line_keeps_eight_characters)
{
    // The 9ABC typed past the eighth character reaches neither the screen nor the address.
    Viewer v('A', 0x0000, "qa123456789ABC<ENTER>");
    EXPECT_EQ(v.row(23), "COMMAND? Address[hex] = 12345678");
    EXPECT_EQ(v.top(), 0x5670);
}

TEST(Viewer, buffer_switch_keeps_the_top_line)
{
    // The first b asks for a buffer and the next key answers; x leaves A on the screen.
    const struct {
        const char* keys;
        const char* heading;
    } cases[] = {{"<DOWN>bb", "BUFFER B DATA"}, {"<DOWN>bx", "BUFFER A DATA"}, {"Bb", "BUFFER B DATA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Viewer v('A', 0x0200, c.keys);
        EXPECT_EQ(v.row(0).substr(25, 13), c.heading);
        // Keys starting with '<' begin with a down arrow, which moves the top from 0200h to 0210h
        // before the switch.
        const uint16_t top = c.keys[0] == '<' ? 0x0210 : 0x0200;
        EXPECT_EQ(v.row(1), dump_line(c.heading[7] == 'B' ? v.bb : v.a, top));
        EXPECT_EQ(v.row(23), "COMMAND?");
    }
}

TEST(Viewer, escape_clears_the_screen_and_returns)
{
    Viewer v('A', 0x0000, "<DOWN>q<ESC>");
    // Shows that Escape ended the viewer, rather than the keys running out.
    EXPECT_TRUE(v.returned);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(v.row(r), "") << r;
}

}  // namespace
}  // namespace bench
