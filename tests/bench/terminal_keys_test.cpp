// Keys typed at the terminal as the PC's keyboard delivers them.
#include "bench/front/terminal_keys.h"

#include <gtest/gtest.h>

// Both macros must stand before curses.h to take effect. NCURSES_NOMACROS keeps it from defining
// function-like macros with common names, which could rewrite C++ code that uses the same words.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bench {
namespace {

// `is_code` tells curses key codes from characters, whose numbers overlap. An empty `bios` means
// that the PC gets no key, which differs from 0x0000, the word delivered for Ctrl-Break.
struct KeyCase {
    const char* what;
    bool is_code;
    std::uint32_t key;
    std::optional<std::uint16_t> bios;
};

TEST(TerminalKeys, terminal_keys_reach_the_pc_with_their_bios_codes)
{
    // The high byte is the scan code, the low byte the character: 'a' is 1Eh and 61h, and Shift or
    // Ctrl changes just the low byte.
    const KeyCase cases[] = {
        {"a", false, 'a', 0x1E61},
        {"shifted A", false, 'A', 0x1E41},
        {"Enter as CR", false, 0x0D, 0x1C0D},
        {"Enter as LF", false, 0x0A, 0x1C0D},
        {"Backspace as DEL", false, 0x7F, 0x0E08},
        {"Backspace as Ctrl-H", false, 0x08, 0x0E08},
        {"Tab", false, 0x09, 0x0F09},
        {"Escape", false, 0x1B, 0x011B},
        {"Ctrl-C", false, 0x03, 0x2E03},
        {"Ctrl-A", false, 0x01, 0x1E01},
        {"Ctrl-Z", false, 0x1A, 0x2C1A},
        {"Ctrl-\\ is Ctrl-Break", false, 0x1C, 0x0000},
        {"Break key", true, KEY_BREAK, 0x0000},
        {"Backspace key", true, KEY_BACKSPACE, 0x0E08},
        {"Page Up", true, KEY_PPAGE, 0x4900},
        {"Page Down", true, KEY_NPAGE, 0x5100},
        {"Up", true, KEY_UP, 0x4800},
        {"Down", true, KEY_DOWN, 0x5000},
        {"F1", true, KEY_F(1), 0x3B00},
        {"F9", true, KEY_F(9), 0x4300},
        {"F10 is the bench's", true, KEY_F(10), std::nullopt},
        {"F12 is the bench's", true, KEY_F(12), std::nullopt},
        {"a character the PC lacks", false, 0x00E9, std::nullopt},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(bios_key_for_terminal(c.is_code, c.key), c.bios) << c.what;
}

}  // namespace
}  // namespace bench
