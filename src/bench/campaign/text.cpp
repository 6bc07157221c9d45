#include "bench/campaign/text.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace bench::campaign {

namespace {

const char hex_digits[] = "0123456789abcdef";

bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

}  // namespace

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (needs_escape(c))
            out += std::string("\\x") + hex_digits[c >> 4] + hex_digits[c & 15];
        else
            out += char(c);
    }
    return out;
}

std::optional<std::string> unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (text.compare(i, 2, "\\x") != 0 || i + 4 > text.size())
            return std::nullopt;
        int value = 0;
        for (char c : text.substr(i + 2, 2)) {
            const auto at = std::string_view(hex_digits, 16).find(c);
            if (at == std::string_view::npos)
                return std::nullopt;
            value = value * 16 + int(at);
        }
        if (!needs_escape((unsigned char)value))
            return std::nullopt;
        out += char(value);
        i += 3;
    }
    return out;
}

}  // namespace bench::campaign
