/*
 * Turns characters and names into 16-bit BIOS keys by searching two tables. parse_keys() walks the
 * text once, sending what stands in angle brackets to key_for_name() and every other character to
 * key_for_char(). Neither lookup guesses: with no match they return nothing, and parse_keys()
 * stops there with a message.
 */
#include "bench/pc/key_names.h"

#include <strings.h>

#include <utility>

#include "bench/pc/bios_keys.h"

namespace bench {

namespace {

// Scan codes of the US layout: unshifted, shifted, scan code.
struct KeyCap {
    char plain;
    char shifted;
    std::uint8_t scan;
};

// Holds printable characters only; control characters are dealt with before the table is searched.
// Space has the same character in both places because Shift does not change it.
constexpr KeyCap keycaps[] = {
    {'1', '!', 0x02},  {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06},  {'6', '^', 0x07},
    {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C},  {'=', '+', 0x0D},
    {'q', 'Q', 0x10},  {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15},
    {'u', 'U', 0x16},  {'i', 'I', 0x17}, {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'a', 'A', 0x1E},  {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21}, {'g', 'G', 0x22},  {'h', 'H', 0x23},
    {'j', 'J', 0x24},  {'k', 'K', 0x25}, {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F},  {'b', 'B', 0x30},
    {'n', 'N', 0x31},  {'m', 'M', 0x32}, {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39},
};

// A keypad digit needs a name because its character alone means the main row: <KP2> is 5032h,
// while 2 is 0332h.
const std::pair<const char*, std::uint16_t> named_keys[] = {
    {"ESC", key_escape},
    {"ENTER", key_enter},
    {"BS", key_backspace},
    {"TAB", key_tab},
    {"SPACE", key_space},
    {"PGUP", key_page_up},
    {"PGDN", key_page_down},
    {"UP", key_up},
    {"DOWN", key_down},
    {"LEFT", key_left},
    {"RIGHT", key_right},
    {"HOME", key_home},
    {"END", key_end},
    {"F1", key_f(1)},
    {"F2", key_f(2)},
    {"F3", key_f(3)},
    {"F4", key_f(4)},
    {"F5", key_f(5)},
    {"F6", key_f(6)},
    {"F7", key_f(7)},
    {"F8", key_f(8)},
    {"F9", key_f(9)},
    {"F10", key_f(10)},
    {"CTRL-C", key_ctrl_c},
    {"CTRL-BREAK", key_ctrl_break},
    {"KP2", key_keypad_2},
    {"KP3", key_keypad_3},
    {"KP8", key_keypad_8},
    {"KP9", key_keypad_9},
    {"LT", key_less_than},
};

}  // namespace

std::optional<std::uint16_t> key_for_char(char ch)
{
    switch (ch) {
    case '\r':
    case '\n': return key_enter;
    case '\b': return key_backspace;
    case '\t': return key_tab;
    case 0x1B: return key_escape;
    default: break;
    }
    for (const KeyCap& k : keycaps)
        if (k.plain == ch || k.shifted == ch)
            return std::uint16_t((k.scan << 8) | std::uint8_t(ch));
    return std::nullopt;
}

std::optional<std::uint16_t> key_for_name(const std::string& name)
{
    for (const auto& [n, key] : named_keys)
        if (::strcasecmp(name.c_str(), n) == 0)
            return key;
    return std::nullopt;
}

// Appends to keys without clearing it, and on failure the keys before the bad spot remain there.
bool parse_keys(const std::string& text, std::vector<std::uint16_t>& keys, std::string& error)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            // A '>' with no '<' before it is not special and is typed as a character.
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
            // Left on the '>', which the loop's own step then passes: in <ESC>a, i goes from 0 to
            // 4 and the next character read is the a at 5.
            i = end;
            continue;
        }
        const auto key = key_for_char(text[i]);
        if (!key) {
            // The cast to an unsigned byte makes a character above 7Fh print as 128 to 255 and not
            // as a negative number.
            error = "no key types the character " + std::to_string(int(std::uint8_t(text[i])));
            return false;
        }
        keys.push_back(*key);
    }
    return true;
}

}  // namespace bench
