/*
 * Checks the characters and the digit count before converting, so std::stoul never meets text it
 * would throw on.
 */
#include "bench/drive/notation.h"

#include <algorithm>
#include <cctype>

namespace bench {

bool parse_hex(std::string s, std::uint32_t max, std::uint32_t& out)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Only one of the two marks is taken off: 0x1F and 1Fh both give 31, while 0x1Fh keeps its h
    // and is refused.
    if (s.size() > 2 && s.compare(0, 2, "0x") == 0)
        s = s.substr(2);
    else if (s.size() > 1 && s.back() == 'h')
        s.pop_back();
    if (s.empty() || s.size() > 8 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return false;
    out = std::uint32_t(std::stoul(s, nullptr, 16));
    // By now out is overwritten, even when the value is above max and refused.
    return out <= max;
}

bool parse_decimal(const std::string& s, std::uint32_t max, std::uint32_t& out)
{
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    out = std::uint32_t(std::stoul(s));
    return out <= max;
}

}  // namespace bench
