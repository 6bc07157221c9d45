#include "bench/script/script.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "bench/pc/bios_keys.h"
#include "bench/pc/key_names.h"

namespace bench {

namespace {

std::string unquote(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

std::string unescape_text(const std::string& raw)
{
    const std::string text = unquote(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char c = text[i + 1];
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

bool parse_script(const std::string& source, std::vector<ScriptStep>& steps, std::string& error)
{
    std::istringstream in(source);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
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
        if (name == "expect") {
            step.kind = ScriptStep::Kind::expect;
            step.text = unescape_text(rest);
            if (step.text.empty()) {
                error = where + "expect needs a text";
                return false;
            }
        } else if (name == "send" || name == "line") {
            step.kind = name == "send" ? ScriptStep::Kind::send : ScriptStep::Kind::line;
            std::string why;
            if (!parse_keys(unquote(rest), step.keys, why)) {
                error = where + why;
                return false;
            }
            if (step.kind == ScriptStep::Kind::line)
                step.keys.push_back(key_enter);
        } else if (name == "wait") {
            char* end = nullptr;
            const double seconds = std::strtod(rest.c_str(), &end);
            if (rest.empty() || *end != '\0' || !(seconds >= 0) || seconds > 1e9) {
                error = where + "wait needs a number of seconds, not \"" + rest + "\"";
                return false;
            }
            step.kind = ScriptStep::Kind::wait;
            step.wait_us = micros(std::llround(seconds * 1e6));
        } else if (name == "power-cycle") {
            step.kind = ScriptStep::Kind::power_cycle;
        } else if (name == "screen") {
            step.kind = ScriptStep::Kind::screen;
            step.text = unquote(rest);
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
