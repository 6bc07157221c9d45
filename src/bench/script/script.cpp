#include "bench/script/script.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/pc/bios_keys.h"
#include "bench/pc/key_names.h"
#include "bench/rig.h"

namespace bench {

namespace {

// A TEXT or KEYS that begins with a double quote ends with the closing one
// (blanks after it do not count); in TEXT, with `escapes`, \" does not close
// it.  False when the quote is left open.
bool unquote(const std::string& raw, bool escapes, std::string& text)
{
    // Only a quote in the very first position counts. With an extra blank before it the text is
    // taken as it stands, quotes included.
    if (raw.empty() || raw.front() != '"') {
        text = raw;
        return true;
    }
    const std::string quoted = raw.substr(0, raw.find_last_not_of(" \t") + 1);
    // The size test rejects a lone quote, which would otherwise serve as both the opening and the
    // closing one.
    if (quoted.size() < 2 || quoted.back() != '"')
        return false;
    // An odd run of backslashes before the last quote escapes it: one leaves the text open, while
    // two are an escaped backslash and a real closing quote. The count stops at i == 1 so that it
    // never reaches the opening quote.
    if (escapes) {
        std::size_t backslashes = 0;
        for (std::size_t i = quoted.size() - 1; i > 1 && quoted[i - 1] == '\\'; --i)
            ++backslashes;
        if (backslashes % 2 == 1)
            return false;
    }
    text = quoted.substr(1, quoted.size() - 2);
    return true;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[i + 1];
            // Pairs of escape letter and result, ended by the string's NUL. An unknown escape such
            // as \x, or a backslash at the very end, is kept as written.
            const char* table = "n\na\at\t\"\"\\\\";
            bool known = false;
            for (int k = 0; table[k]; k += 2)
                if (table[k] == c) {
                    out.push_back(table[k + 1]);
                    known = true;
                }
            if (known) {
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

constexpr micros wait_limit_us = Rig::virtual_time_limit_us;

// Digits with at most one decimal point among or before them: what strtod
// takes besides (an exponent, hex, "inf", a sign, leading blanks) is no
// number of seconds a person writes.
bool plain_decimal(const std::string& text)
{
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    // Needs at least one digit, so "." and an empty text fail while ".5" and "5." pass.
    return digit;
}

}  // namespace

// Steps are appended as they are parsed, so after a failure `steps` holds those from the lines
// before the bad one.
bool parse_script(const std::string& source, std::vector<ScriptStep>& steps, std::string& error)
{
    std::istringstream in(source);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        const auto blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        const std::string where = "script line " + std::to_string(number) + ": ";
        ScriptStep step;
        step.line_number = number;
        const bool takes_text = name == "expect" || name == "send" || name == "line" || name == "screen";
        std::string unquoted;
        if (takes_text && !unquote(rest, name == "expect", unquoted)) {
            error = where + "the quote is not closed";
            return false;
        }
        if (name == "expect") {
            step.kind = ScriptStep::Kind::expect;
            step.text = unescape(unquoted);
            // An empty text would be found at once at any position, making the expect pass without
            // waiting. Tested after unquoting, so a pair of quotes with nothing between them is
            // refused too.
            if (step.text.empty()) {
                error = where + "expect needs a text";
                return false;
            }
        } else if (name == "send" || name == "line") {
            step.kind = name == "send" ? ScriptStep::Kind::send : ScriptStep::Kind::line;
            std::string why;
            if (!parse_keys(unquoted, step.keys, why)) {
                error = where + why;
                return false;
            }
            if (step.kind == ScriptStep::Kind::line)
                step.keys.push_back(key_enter);
        } else if (name == "wait") {
            // plain_decimal admits no sign, so -1 can only mean a malformed number.
            const double seconds = plain_decimal(rest) ? std::strtod(rest.c_str(), nullptr) : -1;
            if (seconds < 0) {
                error = where + "wait needs a number of seconds, not \"" + rest + "\"";
                return false;
            }
            // Compared as doubles before the conversion to micros, so a huge number, even one
            // strtod makes infinite, is refused here and never reaches llround. Exactly 172800
            // seconds is still accepted.
            if (seconds * double(us_per_s) > double(wait_limit_us)) {
                error = where + "wait " + rest + " is past the virtual-time limit of " +
                        std::to_string(wait_limit_us / us_per_s) + " seconds (48 hours)";
                return false;
            }
            step.kind = ScriptStep::Kind::wait;
            step.wait_us = micros(std::llround(seconds * 1e6));
        } else if (name == "power-cycle") {
            if (rest.find_first_not_of(" \t") != std::string::npos) {
                error = where + "power-cycle takes nothing after it, not \"" + rest + "\"";
                return false;
            }
            step.kind = ScriptStep::Kind::power_cycle;
        } else if (name == "screen") {
            step.kind = ScriptStep::Kind::screen;
            // Not unescaped, so a backslash in a file name stays a backslash.
            step.text = unquoted;
            if (step.text.empty()) {
                error = where + "screen needs a file name";
                return false;
            }
        } else {
            error = where + "unknown step \"" + name + "\"";
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool load_script(const std::string& path, std::vector<ScriptStep>& steps, std::string& error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot read script " + path + ": is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read script " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_script(text.str(), steps, error);
}

}  // namespace bench
