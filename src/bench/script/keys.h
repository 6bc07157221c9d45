// Keys as the BIOS delivers them: character code in the low byte, scan code
// in the high byte, and the notation scripts use to name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

constexpr std::uint16_t key_escape = 0x011B;
constexpr std::uint16_t key_enter = 0x1C0D;
constexpr std::uint16_t key_ctrl_break = 0x0000;

// The key a US keyboard gives for a printable character (or CR, BS, tab, ESC).
std::optional<std::uint16_t> key_for_char(char ch);
// The key of a name in angle brackets, without the brackets ("ESC", "F10").
std::optional<std::uint16_t> key_for_name(const std::string& name);
// KEYS notation: characters stand for themselves, <NAME> for named keys.
bool parse_keys(const std::string& text, std::vector<std::uint16_t>& keys, std::string& error);

}  // namespace bench
