#include "bench/front/terminal_keys.h"

#include "bench/script/keys.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bench {

namespace {

constexpr std::uint16_t key_backspace = 0x0E08;
constexpr std::uint16_t key_tab = 0x0F09;

std::optional<std::uint16_t> key_for_code(std::uint32_t code)
{
    switch (code) {
    case KEY_UP: return 0x4800;
    case KEY_DOWN: return 0x5000;
    case KEY_LEFT: return 0x4B00;
    case KEY_RIGHT: return 0x4D00;
    case KEY_HOME:
    case KEY_A1: return 0x4700;
    case KEY_END:
    case KEY_C1: return 0x4F00;
    case KEY_PPAGE:
    case KEY_A3: return 0x4900;
    case KEY_NPAGE:
    case KEY_C3: return 0x5100;
    case KEY_B2: return 0x4C00;
    case KEY_IC: return 0x5200;
    case KEY_DC: return 0x5300;
    case KEY_BTAB: return 0x0F00;
    case KEY_BACKSPACE: return key_backspace;
    case KEY_ENTER: return key_enter;
    case KEY_BREAK: return key_ctrl_break;
    default: break;
    }
    if (code >= KEY_F(1) && code <= KEY_F(9))
        return std::uint16_t(0x3B00 + ((code - KEY_F(1)) << 8));
    return std::nullopt;
}

std::optional<std::uint16_t> key_for_byte(std::uint32_t ch)
{
    switch (ch) {
    case 0x00: return 0x0300;  // Ctrl-@, Ctrl-2 on a PC
    case 0x08:
    case 0x7F: return key_backspace;
    case 0x09: return key_tab;
    case 0x0A:
    case 0x0D: return key_enter;
    case 0x1B: return key_escape;
    case 0x1C: return key_ctrl_break;  // Ctrl-backslash
    case 0x1D: return 0x1B1D;          // Ctrl-]
    case 0x1E: return 0x071E;          // Ctrl-^
    case 0x1F: return 0x0C1F;          // Ctrl-_
    default: break;
    }
    if (ch >= 0x01 && ch <= 0x1A) {
        // A Ctrl-letter: its control code with the letter's scan code.
        const auto letter = key_for_char(char('a' + ch - 1));
        return std::uint16_t((*letter & 0xFF00) | ch);
    }
    if (ch >= 0x20 && ch < 0x7F)
        return key_for_char(char(ch));
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> bios_key_for_terminal(bool is_code, std::uint32_t key)
{
    return is_code ? key_for_code(key) : key_for_byte(key);
}

}  // namespace bench
