/*
 * Turns characters and KEYS text into 16-bit key values by searching two constant tables.
 * parse_keys walks the text once, handing each bracketed name to key_for_name and other characters
 * to key_for_char. Both lookups report a miss as an empty optional, which parse_keys turns into a
 * message and a false result. Nothing is kept between calls.
 */
#include "bench/script/keys.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace bench {

namespace {

// Scan codes of the US layout: unshifted, shifted, scan code.
struct KeyCap {
    char plain;
    char shifted;
    std::uint8_t scan;
};

constexpr KeyCap keycaps[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22}, {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30}, {'n', 'N', 0x31}, {'m', 'M', 0x32}, {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35}, {' ', ' ', 0x39},
};

// The low byte is 0 for keys that give no character, such as F1 at 0x3B00. LT is needed because a
// bare '<' opens a name in parse_keys; its value, 0x333C, is what key_for_char gives for '<'.
const std::pair<const char*, std::uint16_t> named_keys[] = {
    {"ESC", key_escape}, {"ENTER", key_enter}, {"BS", 0x0E08},     {"TAB", 0x0F09},
    {"SPACE", 0x3920},   {"PGUP", 0x4900},     {"PGDN", 0x5100},   {"UP", 0x4800},
    {"DOWN", 0x5000},    {"LEFT", 0x4B00},     {"RIGHT", 0x4D00},  {"HOME", 0x4700},
    {"END", 0x4F00},     {"F1", 0x3B00},       {"F2", 0x3C00},     {"F3", 0x3D00},
    {"F4", 0x3E00},      {"F5", 0x3F00},       {"F6", 0x4000},     {"F7", 0x4100},
    {"F8", 0x4200},      {"F9", 0x4300},       {"F10", 0x4400},    {"CTRL-C", 0x2E03},
    {"CTRL-BREAK", key_ctrl_break},
    // Keypad digits with Num Lock on: the digit with the arrow or page key's scan code.
    {"KP2", 0x5032},     {"KP3", 0x5133},      {"KP8", 0x4838},    {"KP9", 0x4939},
    {"LT", 0x333C},
};

}  // namespace

std::optional<std::uint16_t> key_for_char(char ch)
{
    switch (ch) {
    case '\r':
    case '\n': return key_enter;
    case '\b': return 0x0E08;
    case '\t': return 0x0F09;
    case 0x1B: return key_escape;
    default: break;
    }
    // The character picks the row and stays as the low byte: 'a' gives 0x1E61 and 'A' gives
    // 0x1E41, both from scan code 0x1E.
    for (const KeyCap& k : keycaps)
        if (k.plain == ch || k.shifted == ch)
            return std::uint16_t((k.scan << 8) | std::uint8_t(ch));
    return std::nullopt;
}

// Names match exactly, case included, so "esc" finds nothing. CTRL-BREAK's value is 0, so a caller
// must test the optional and not the key.
std::optional<std::uint16_t> key_for_name(const std::string& name)
{
    for (const auto& [n, key] : named_keys)
        if (name == n)
            return key;
    return std::nullopt;
}

// Keys are appended as they are read: on failure `keys` still holds those before the bad spot.
bool parse_keys(const std::string& text, std::vector<std::uint16_t>& keys, std::string& error)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const std::size_t end = text.find('>', i);
            if (end == std::string::npos) {
                error = "unclosed key name in \"" + text + "\" (use <LT> for <)";
                return false;
            }
            const std::string name = text.substr(i + 1, end - i - 1);
            const auto key = key_for_name(name);
            if (!key) {
                error = "unknown key <" + name + ">";
                return false;
            }
            keys.push_back(*key);
            // Leaves i on the '>', which the loop's own increment then passes.
            i = end;
            continue;
        }
        const auto key = key_for_char(text[i]);
        if (!key) {
            // The cast makes a byte such as 0xE9 print as 233, not as a negative number where char
            // is signed.
            error = "no key types the character " + std::to_string(int(std::uint8_t(text[i])));
            return false;
        }
        keys.push_back(*key);
    }
    return true;
}

}  // namespace bench
