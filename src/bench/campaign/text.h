// Texts the campaign keeps in its files.
//
//   read_text(path)     a file's bytes; empty when it cannot be read
//   escaped(text)       backslashes and control characters as \xHH, so
//                       that the text fits on one line of a file
//   unescaped(text)     back again; nothing for a text escaped(...) would
//                       not write
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace bench::campaign {

std::string read_text(const std::filesystem::path& path);
std::string escaped(const std::string& text);
std::optional<std::string> unescaped(const std::string& text);

}  // namespace bench::campaign
