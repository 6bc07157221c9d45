#include "bench/campaign/manifest.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "bench/campaign/fault_kinds.h"
#include "bench/campaign/prompts.h"
#include "bench/campaign/sha256.h"
#include "bench/campaign/text.h"
#include "bench/drive/notation.h"

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

const char header[] = "quorvex-campaign manifest 1";
constexpr std::uint32_t count_max = 999999;

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& s : items)
        out += (out.empty() ? "" : ",") + s;
    return out;
}

std::vector<std::string> split_commas(const std::string& text)
{
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == ',')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// 1,5,9-12: runs of consecutive commands as ranges.
std::string command_list(const std::vector<int>& commands)
{
    if (commands.empty())
        return "all";
    std::string out;
    for (std::size_t i = 0; i < commands.size();) {
        std::size_t j = i;
        while (j + 1 < commands.size() && commands[j + 1] == commands[j] + 1)
            ++j;
        out += (out.empty() ? "" : ",") + std::to_string(commands[i]);
        if (j > i)
            out += "-" + std::to_string(commands[j]);
        i = j + 1;
    }
    return out;
}

Fields fields_of(const Manifest& m)
{
    Fields f{
        {"version", m.version},
        {"revision", m.revision.empty() ? "none" : m.revision},
        {"action", std::string(1, m.action)},
        {"clean-end", m.clean_end},
        {"policies", joined(m.policies)},
        {"faults", m.faults.empty() ? "all" : joined(m.faults)},
        {"commands", command_list(m.commands)},
        {"every", std::to_string(m.every)},
    };
    if (m.folders)
        f.emplace_back("folders", "variants");
    if (m.pairs)
        f.emplace_back("pairs", std::to_string(m.pairs) + (m.sample ? ", sample " + std::to_string(m.sample) +
                                                                          ", seed " + std::to_string(m.seed)
                                                                    : ""));
    f.insert(f.end(), {
        {"shard", std::to_string(m.shard) + "/" + std::to_string(m.shards)},
        {"bounds", "wall " + std::to_string(m.wall_seconds) + " s, virtual time " + std::to_string(m.virtual_hours) + " h"},
        {"image", m.image.sha256 + "  " + escaped(m.image.name)},
    });
    for (const ManifestFile& file : m.files)
        f.emplace_back("file", file.sha256 + "  " + escaped(file.name));
    for (const CleanRunRecord& c : m.clean)
        f.emplace_back("clean", c.policy + " " + std::to_string(c.commands) + " commands, trace " + c.trace_sha256);
    f.emplace_back("runs", std::to_string(m.runs));
    if (m.finished())
        f.emplace_back("csv", m.csv_sha256);
    return f;
}

bool is_sha256(const std::string& s)
{
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool is_word(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c != 0x7f; });
}

bool count(const std::string& s, int& out, int least)
{
    std::uint32_t v = 0;
    if (!parse_decimal(s, count_max, v) || int(v) < least)
        return false;
    out = int(v);
    return true;
}

// "SHA-256  NAME"
bool parse_file(const std::string& value, ManifestFile& file)
{
    if (value.size() < 67 || value.compare(64, 2, "  ") != 0 || !is_sha256(value.substr(0, 64)))
        return false;
    const auto name = unescaped(value.substr(66));
    if (!name || name->empty())
        return false;
    file = {*name, value.substr(0, 64)};
    return true;
}

bool parse_commands(const std::string& value, std::vector<int>& out)
{
    if (value == "all")
        return true;
    int last = 0;
    for (const std::string& item : split_commas(value)) {
        const auto dash = item.find('-');
        int a = 0, b = 0;
        if (!count(item.substr(0, dash), a, last + 1))
            return false;
        b = a;
        if (dash != std::string::npos && !count(item.substr(dash + 1), b, a + 1))
            return false;
        for (int k = a; k <= b; ++k)
            out.push_back(k);
        last = b;
    }
    return true;
}

// One field's value into m; false when it is not one.
bool take(const std::string& name, const std::string& v, Manifest& m)
{
    if (name == "version")
        return is_word(v) && (m.version = v, true);
    if (name == "revision") {
        m.revision = v == "none" ? "" : v;
        return is_word(v);
    }
    if (name == "action") {
        m.action = v.size() == 1 ? v[0] : 0;
        return v.size() == 1 && std::string("GVUCRS").find(v[0]) != std::string::npos;
    }
    if (name == "clean-end") {
        m.clean_end = v;
        return v == "success" || v == "failure";
    }
    if (name == "policies") {
        for (const std::string& p : split_commas(v)) {
            if (!parse_policy(p) || std::count(m.policies.begin(), m.policies.end(), p))
                return false;
            m.policies.push_back(p);
        }
        return true;
    }
    if (name == "faults") {
        if (v == "all")
            return true;
        for (const std::string& k : split_commas(v)) {
            if (!find_fault_kind(k) || std::count(m.faults.begin(), m.faults.end(), k))
                return false;
            m.faults.push_back(k);
        }
        return true;
    }
    if (name == "commands")
        return parse_commands(v, m.commands);
    if (name == "every")
        return count(v, m.every, 1);
    if (name == "folders")
        return v == "variants" && (m.folders = true, true);
    if (name == "pairs") {
        // W, or W, sample N, seed S
        const auto comma = v.find(", sample ");
        const auto seed = v.find(", seed ");
        if (comma == std::string::npos)
            return count(v, m.pairs, 1);
        return seed != std::string::npos && seed > comma && count(v.substr(0, comma), m.pairs, 1) &&
               count(v.substr(comma + 9, seed - comma - 9), m.sample, 1) && count(v.substr(seed + 7), m.seed, 0);
    }
    if (name == "shard") {
        const auto slash = v.find('/');
        return slash != std::string::npos && count(v.substr(0, slash), m.shard, 1) &&
               count(v.substr(slash + 1), m.shards, m.shard);
    }
    if (name == "bounds") {
        // wall N s, virtual time N h
        const auto comma = v.find(" s, virtual time ");
        return v.rfind("wall ", 0) == 0 && comma != std::string::npos && v.ends_with(" h") &&
               count(v.substr(5, comma - 5), m.wall_seconds, 1) &&
               count(v.substr(comma + 17, v.size() - comma - 19), m.virtual_hours, 1);
    }
    if (name == "image")
        return parse_file(v, m.image);
    if (name == "file") {
        ManifestFile file;
        if (!parse_file(v, file) || file.name == m.image.name || (!m.files.empty() && !(m.files.back().name < file.name)))
            return false;
        m.files.push_back(file);
        return true;
    }
    if (name == "clean") {
        // POLICY N commands, trace SHA-256
        const auto blank = v.find(' ');
        const auto words = v.find(" commands, trace ");
        if (blank == std::string::npos || words == std::string::npos || words < blank)
            return false;
        CleanRunRecord c{v.substr(0, blank), 0, v.substr(words + 17)};
        const std::size_t i = m.clean.size();
        if (i >= m.policies.size() || c.policy != m.policies[i] || !count(v.substr(blank + 1, words - blank - 1), c.commands, 0) ||
            !is_sha256(c.trace_sha256))
            return false;
        m.clean.push_back(c);
        return true;
    }
    if (name == "runs")
        return count(v, m.runs, 0);
    if (name == "csv")
        return is_sha256(v) && (m.csv_sha256 = v, true);
    return false;
}

}  // namespace

std::string manifest_text(const Manifest& m)
{
    std::string text = header;
    text += '\n';
    for (const auto& [name, value] : fields_of(m))
        text += name + ": " + value + "\n";
    return text;
}

bool parse_manifest(const std::string& text, Manifest& m, std::string& error)
{
    m = Manifest{};
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    if (from != text.size())
        lines.push_back(text.substr(from));
    if (lines.empty() || lines[0] != header) {
        error = "line 1: not a campaign manifest";
        return false;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto colon = line.find(": ");
        const std::string name = line.substr(0, colon);
        if (colon == std::string::npos || !take(name, line.substr(colon + 2), m)) {
            error = "line " + std::to_string(i + 1) + ": " +
                    (colon == std::string::npos ? "not a field" : "not a value of " + name);
            return false;
        }
    }
    // The fields in their order, each as often as it may be: the text is the
    // one this manifest is written as.
    const std::string written = manifest_text(m);
    if (written != text) {
        std::size_t line = 1;
        for (std::size_t i = 0; i < std::min(written.size(), text.size()) && written[i] == text[i]; ++i)
            line += text[i] == '\n';
        const Fields f = fields_of(m);
        const std::string wanted = line >= 2 && line - 2 < f.size() ? f[line - 2].first : "";
        error = "line " + std::to_string(line) + ": " +
                (wanted.empty() ? "not where a field belongs" : "not the " + wanted + " field in its place");
        return false;
    }
    return true;
}

std::string differing_field(const Manifest& a, const Manifest& b)
{
    auto common = [](const Manifest& m) {
        Fields f = fields_of(m);
        std::erase_if(f, [](const auto& field) { return field.first == "shard" || field.first == "runs" || field.first == "csv"; });
        return f;
    };
    const Fields fa = common(a), fb = common(b);
    for (std::size_t i = 0; i < std::max(fa.size(), fb.size()); ++i) {
        if (i >= fa.size())
            return fb[i].first;
        if (i >= fb.size() || fa[i] != fb[i])
            return fa[i].first;
    }
    return {};
}

bool hash_bench_folder(const std::string& folder, const std::string& image, Manifest& m, std::string& error)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec))
            names.push_back(entry.path().filename().string());
    if (ec) {
        error = "cannot read " + folder + ": " + ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    m.files.clear();
    for (const std::string& name : names) {
        ManifestFile file{name, ""};
        if (!sha256_file((fs::path(folder) / name).string(), file.sha256, error))
            return false;
        if (name == image)
            m.image = file;
        else
            m.files.push_back(file);
    }
    if (m.image.name.empty()) {
        error = "no drive image " + image + " in " + folder;
        return false;
    }
    return true;
}

}  // namespace bench::campaign
