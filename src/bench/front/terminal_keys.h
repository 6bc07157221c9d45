// What a key read from the terminal is to the PC: its BIOS key, character
// code in the low byte and scan code in the high byte.
//
//   bios_key_for_terminal(is_code, key)   `key` as ncurses' get_wch gives it:
//                                         a KEY_ code when `is_code`, else a
//                                         character of the terminal in raw mode
// Nothing for keys the PC's keyboard lacks and for F10 and F12, which the
// bench keeps for itself.  Ctrl-\ and the terminal's Break key both type
// Ctrl-Break (0000h), which a terminal has no key of its own for.
#pragma once

#include <cstdint>
#include <optional>

namespace bench {

std::optional<std::uint16_t> bios_key_for_terminal(bool is_code, std::uint32_t key);

}  // namespace bench
