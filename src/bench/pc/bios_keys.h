// Keys as the BIOS keyboard service delivers them: the character code in the
// low byte, the keyboard's scan code in the high byte.  An extended key (an
// arrow, a page key, a function key) has character code 00h.
#pragma once

#include <cstdint>

namespace bench {

constexpr std::uint8_t char_code(std::uint16_t key) { return std::uint8_t(key & 0xFF); }
constexpr std::uint8_t scan_code(std::uint16_t key) { return std::uint8_t(key >> 8); }

constexpr std::uint16_t key_escape = 0x011B;
constexpr std::uint16_t key_backspace = 0x0E08;
constexpr std::uint16_t key_tab = 0x0F09;
constexpr std::uint16_t key_shift_tab = 0x0F00;
constexpr std::uint16_t key_enter = 0x1C0D;
constexpr std::uint16_t key_space = 0x3920;
constexpr std::uint16_t key_less_than = 0x333C;

constexpr std::uint16_t key_home = 0x4700;
constexpr std::uint16_t key_up = 0x4800;
constexpr std::uint16_t key_page_up = 0x4900;
constexpr std::uint16_t key_left = 0x4B00;
constexpr std::uint16_t key_keypad_5 = 0x4C00;  // the keypad's middle key, Num Lock off
constexpr std::uint16_t key_right = 0x4D00;
constexpr std::uint16_t key_end = 0x4F00;
constexpr std::uint16_t key_down = 0x5000;
constexpr std::uint16_t key_page_down = 0x5100;
constexpr std::uint16_t key_insert = 0x5200;
constexpr std::uint16_t key_delete = 0x5300;

// F1 to F10 have the consecutive scan codes 3Bh to 44h.
constexpr std::uint16_t key_f(int n) { return std::uint16_t((0x3A + n) << 8); }
constexpr std::uint16_t key_f1 = key_f(1);
constexpr std::uint16_t key_f10 = key_f(10);

// Keypad digits with Num Lock on: the digit with the arrow or page key's scan code.
constexpr std::uint16_t key_keypad_2 = 0x5032;
constexpr std::uint16_t key_keypad_3 = 0x5133;
constexpr std::uint16_t key_keypad_8 = 0x4838;
constexpr std::uint16_t key_keypad_9 = 0x4939;

// Control keys that are not Ctrl-letters.
constexpr std::uint16_t key_ctrl_c = 0x2E03;
constexpr std::uint16_t key_ctrl_2 = 0x0300;              // Ctrl-@
constexpr std::uint16_t key_ctrl_6 = 0x071E;              // Ctrl-^
constexpr std::uint16_t key_ctrl_minus = 0x0C1F;          // Ctrl-_
constexpr std::uint16_t key_ctrl_right_bracket = 0x1B1D;  // Ctrl-]
// Ctrl-Break leaves 0000h in the buffer (and the BIOS raises INT 1Bh).
constexpr std::uint16_t key_ctrl_break = 0x0000;

}  // namespace bench
