#include "bench/front/code_page_437.h"

#include <array>

namespace bench {

namespace {

// clang-format off
constexpr std::array<char32_t, 256> cp437 = {
    U' ',    U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U' ',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U' ',
};
// clang-format on

// Single and double lines (B3h-DAh), each character by the arms it has.
enum Arm : std::uint8_t { up = 1, down = 2, left = 4, right = 8 };

// clang-format off
constexpr std::array<std::uint8_t, 0xDA - 0xB3 + 1> arms_of_box = {
    up | down,          up | down | left,   up | down | left,  up | down | left,  down | left,
    down | left,        up | down | left,   up | down,         down | left,       up | left,
    up | left,          up | left,          down | left,       up | right,        up | left | right,
    down | left | right, up | down | right, left | right,      up | down | left | right,
    up | down | right,  up | down | right,  up | right,        down | right,      up | left | right,
    down | left | right, up | down | right, left | right,      up | down | left | right,
    up | left | right,  up | left | right,  down | left | right, down | left | right,
    up | right,         up | right,         down | right,      down | right,
    up | down | left | right, up | down | left | right, up | left, down | right,
};
// clang-format on

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::uint8_t box_arms(std::uint8_t ch) { return ch >= 0xB3 && ch <= 0xDA ? arms_of_box[std::size_t(ch - 0xB3)] : 0; }

}  // namespace

char32_t cp437_unicode(std::uint8_t ch) { return cp437[ch]; }

char cp437_line_set(std::uint8_t ch)
{
    if (ch >= 0xB0 && ch <= 0xB2)
        return 'a';  // checker board
    if (ch >= 0xDB && ch <= 0xDF)
        return '0';  // solid block
    switch (box_arms(ch)) {
    case 0: return 0;
    case up | down: return 'x';
    case left | right: return 'q';
    case down | right: return 'l';
    case down | left: return 'k';
    case up | right: return 'm';
    case up | left: return 'j';
    case up | down | right: return 't';
    case up | down | left: return 'u';
    case down | left | right: return 'w';
    case up | left | right: return 'v';
    default: return 'n';  // crossing
    }
}

char cp437_ascii(std::uint8_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return char(ch);
    if (const std::uint8_t arms = box_arms(ch))
        return arms == (up | down) ? '|' : arms == (left | right) ? '-' : '+';
    if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF))
        return '#';
    return cp437[ch] == U' ' ? ' ' : '?';
}

std::string page_text(const Video& video, bool utf8)
{
    std::string text;
    std::size_t used = 0;
    const int page = video.active_page();
    for (int row = 0; row < Video::rows; ++row) {
        std::string line;
        std::size_t kept = 0;
        for (int col = 0; col < Video::cols; ++col) {
            const Video::Cell cell = video.cell(page, row, col);
            // Black on black shows nothing on the PC, so it shows nothing here.
            const std::uint8_t ch = (cell.attr & 0x0F) == 0 && (cell.attr & 0x70) == 0 ? 0 : cell.ch;
            const bool blank = utf8 ? cp437[ch] == U' ' : cp437_ascii(ch) == ' ';
            if (utf8)
                append_utf8(line, cp437[ch]);
            else
                line.push_back(cp437_ascii(ch));
            if (!blank)
                kept = line.size();
        }
        line.resize(kept);
        text += line + "\n";
        if (kept > 0)
            used = text.size();
    }
    text.resize(used);
    return text;
}

}  // namespace bench
