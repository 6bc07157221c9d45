/*
 * Maps one key from ncurses to a BIOS key word through two stateless switches, one for ncurses'
 * own key codes and one for plain characters. The caller's flag picks the switch, and a key found
 * in neither gives an empty result.
 */
#include "bench/front/terminal_keys.h"

#include "bench/pc/bios_keys.h"
#include "bench/pc/key_names.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace bench {

namespace {

std::optional<std::uint16_t> key_for_code(std::uint32_t code)
{
    switch (code) {
    case KEY_UP: return key_up;
    case KEY_DOWN: return key_down;
    case KEY_LEFT: return key_left;
    case KEY_RIGHT: return key_right;
    case KEY_HOME:
    case KEY_A1: return key_home;
    case KEY_END:
    case KEY_C1: return key_end;
    case KEY_PPAGE:
    case KEY_A3: return key_page_up;
    case KEY_NPAGE:
    case KEY_C3: return key_page_down;
    case KEY_B2: return key_keypad_5;
    case KEY_IC: return key_insert;
    case KEY_DC: return key_delete;
    case KEY_BTAB: return key_shift_tab;
    case KEY_BACKSPACE: return key_backspace;
    case KEY_ENTER: return key_enter;
    case KEY_BREAK: return key_ctrl_break;
    default: break;
    }
    // Function keys have consecutive codes, so KEY_F(3) gives 2 + 1 and becomes key_f(3). F10 and
    // above fall past the range.
    if (code >= KEY_F(1) && code <= KEY_F(9))
        return key_f(int(code - KEY_F(1)) + 1);
    return std::nullopt;
}

std::optional<std::uint16_t> key_for_byte(std::uint32_t ch)
{
    switch (ch) {
    case 0x00: return key_ctrl_2;
    case 0x08:
    case 0x7F: return key_backspace;
    case 0x09: return key_tab;
    case 0x0A:
    case 0x0D: return key_enter;
    case 0x1B: return key_escape;
    case 0x1C: return key_ctrl_break;  // Ctrl-backslash
    case 0x1D: return key_ctrl_right_bracket;
    case 0x1E: return key_ctrl_6;
    case 0x1F: return key_ctrl_minus;
    default: break;
    }
    // Ctrl-H, I, J and M have already returned above as Backspace, Tab and Enter. Ctrl-C arrives
    // as 3, picks 'c' (2E63h) and gives 2E03h.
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

// The flag is needed because the numbers overlap: 258 is KEY_DOWN as a code, but a letter beyond
// ASCII as a character.
std::optional<std::uint16_t> bios_key_for_terminal(bool is_code, std::uint32_t key)
{
    return is_code ? key_for_code(key) : key_for_byte(key);
}

}  // namespace bench
