// Numbers as a technician types them on the bench's command lines.
//
//   parse_hex(text, max, out)      hex digits, also written 0x.. or ..h
//   parse_decimal(text, max, out)  decimal digits
// Both refuse an empty text, other characters and a value above max.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

bool parse_hex(std::string text, std::uint32_t max, std::uint32_t& out);
bool parse_decimal(const std::string& text, std::uint32_t max, std::uint32_t& out);

}  // namespace bench
