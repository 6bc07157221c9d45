// The keys of the modelled keyboard by character and by name, and the KEYS
// notation in which scripts and tests type them.
//
//   key_for_char(ch)       the key a US keyboard gives for a printable
//                          character (or CR, LF, BS, tab, ESC)
//   key_for_name(name)     the key of a name without its angle brackets
//                          ("ESC", "F10"), in any mix of cases
//   parse_keys(text, ...)  KEYS: a character stands for its key, <NAME> for a
//                          named key, <LT> for '<'
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

std::optional<std::uint16_t> key_for_char(char ch);
std::optional<std::uint16_t> key_for_name(const std::string& name);
bool parse_keys(const std::string& text, std::vector<std::uint16_t>& keys, std::string& error);

}  // namespace bench
