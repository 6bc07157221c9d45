#include "bench/campaign/folder_variants.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "bench/campaign/reproducer.h"
#include "bench/dos/folder_overlay.h"

namespace bench::campaign {

namespace {

bool same_name(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Where a manufacture file names its drive: the word after "SERIAL " in
// its first sector.  npos when it names none.
std::size_t serial_at(const Bytes& bytes, std::size_t& length)
{
    const std::string first(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 512)));
    const std::size_t label = first.find("SERIAL ");
    if (label == std::string::npos)
        return std::string::npos;
    const std::size_t from = label + 7;
    length = 0;
    while (from + length < first.size() && std::isalnum(static_cast<unsigned char>(first[from + length])))
        ++length;
    return length == 0 ? std::string::npos : from;
}

// The same file of another drive: every character of its serial number
// turned to the next (9 to 0, Z to A).
std::optional<Bytes> another_drives(Bytes bytes)
{
    std::size_t length = 0;
    const std::size_t at = serial_at(bytes, length);
    if (at == std::string::npos)
        return std::nullopt;
    for (std::size_t i = at; i < at + length; ++i) {
        std::uint8_t& c = bytes[i];
        c = c == '9' ? '0' : c == 'Z' ? 'A' : c == 'z' ? 'a' : std::uint8_t(c + 1);
    }
    return bytes;
}

// An older save of the same file: its last byte other than it is now, so
// that it differs and is not blank.
Bytes older(Bytes bytes)
{
    if (bytes.empty())
        return {0x5A};
    bytes.back() = std::uint8_t(bytes.back() == 0x5A ? 0xA5 : 0x5A);
    return bytes;
}

// The name a save keeps the file it replaces under: the extension's last
// letter turned to '~' (MANUFACT.DL~ for a short one, LIST.~ with none).
std::string backup_name(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return name + ".~";
    if (name.size() - dot - 1 >= 3)
        return name.substr(0, name.size() - 1) + "~";
    return name + "~";
}

// The names the run's file-name prompts offer, in order: the word before
// " = default name :".
std::vector<std::string> prompt_defaults(const std::string& transcript)
{
    std::vector<std::string> names;
    const std::string prompt = " = default name :";
    for (std::size_t at = transcript.find(prompt); at != std::string::npos; at = transcript.find(prompt, at + 1)) {
        std::size_t from = at;
        while (from > 0 && transcript[from - 1] != ' ' && transcript[from - 1] != '\n')
            --from;
        names.push_back(transcript.substr(from, at - from));
    }
    return names;
}

// The EEPROM file the control file names on its line 1, as the utility
// reads it (upper case, the first word after "= ").
std::string eeprom_file_named(const Bytes& control)
{
    const std::string text = upper(std::string(control.begin(), control.end()));
    const std::size_t label = text.find("UPDATE EEPROM");
    const std::size_t equals = label == std::string::npos ? label : text.find("= ", label);
    if (equals == std::string::npos)
        return {};
    std::size_t from = equals + 2, to = from;
    while (to < text.size() && text[to] > ' ')
        ++to;
    return text.substr(from, to - from);
}

// The EEPROM's map of the reserved area, the spin-up byte and the sector
// counts: the utility reads them before it updates the EEPROM, and the
// drive keeps its items where they say, so a drive that differs there is
// another drive's layout, not an EEPROM to update.
bool layout_address(std::uint16_t a)
{
    return a == 0x41 || a == 0x51 || a == 0x56 || a == 0x57 || (a >= 0x90 && a <= 0x95) || (a >= 0x1CB && a <= 0x1F0);
}

// Every data record's address and byte, up to the end record.
std::map<std::uint16_t, std::uint8_t> eeprom_records(const Bytes& file)
{
    std::map<std::uint16_t, std::uint8_t> records;
    for (std::size_t i = 0; i + 3 <= file.size() && file[i] != 0xFF; i += 3)
        records[std::uint16_t(file[i] << 8 | file[i + 1])] = file[i + 2];
    return records;
}

}  // namespace

std::vector<FolderVariant> folder_variants(const RunFilesSeen& seen)
{
    std::vector<FolderVariant> out;
    std::vector<std::string> read;
    for (const std::string& name : seen.read)
        if (seen.start.count(name) && !same_name(name, seen.control_file) &&
            std::find(read.begin(), read.end(), name) == read.end())
            read.push_back(name);
    for (const std::string& name : read) {
        const Bytes& bytes = seen.start.at(name);
        out.push_back({name + " missing", {{name, std::nullopt}}, {}, {}, 0, {}, false});
        out.push_back({name + " blank", {{name, Bytes(bytes.size(), 0)}}, {}, {}, 0, {}, false});
        out.push_back({name + " cut short", {{name, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2))}},
                       {}, {}, 0, {}, false});
        if (const std::optional<Bytes> other = another_drives(bytes))
            out.push_back({name + " another drive's", {{name, *other}}, {}, {}, 0, {}, false});
        out.push_back({name + " read-only", {}, {name}, {}, 0, {}, false});
    }
    for (const auto& [name, bytes] : seen.end) {
        const auto before = seen.start.find(name);
        if (before != seen.start.end() && before->second == bytes)
            continue;
        const std::string was = "older " + name;
        const Bytes old = older(bytes);
        out.push_back({was + " present", {{name, old}}, {}, {}, 0, {}, false});
        out.push_back({was + " blank", {{name, Bytes(bytes.size(), 0)}}, {}, {}, 0, {}, false});
        out.push_back({was + " cut short", {{name, Bytes(old.begin(), old.begin() + std::ptrdiff_t(old.size() / 2))}}, {},
                       {}, 0, {}, false});
        if (const std::optional<Bytes> other = another_drives(bytes))
            out.push_back({was + " another drive's", {{name, *other}}, {}, {}, 0, {}, false});
        out.push_back({was + " read-only", {{name, old}}, {name}, {}, 0, {}, false});
        const std::string backup = backup_name(name);
        Bytes taken = old;
        taken.front() = std::uint8_t(taken.front() ^ 0x55);
        out.push_back({was + ", " + backup + " taken", {{name, old}, {backup, taken}}, {}, {}, 0, {}, false});
    }
    // A name another file of the run holds: at the first prompt a file the
    // run reads, at a later one the first prompt's.
    const std::vector<std::string> defaults = prompt_defaults(seen.transcript);
    for (std::size_t i = 0; i < defaults.size(); ++i) {
        const std::string typed = i > 0 ? defaults[0] : read.empty() ? std::string() : read[0];
        if (typed.empty() || same_name(typed, defaults[i]))
            continue;
        out.push_back({upper(typed) + " typed at the prompt for " + defaults[i], {}, {}, {}, int(i + 1), upper(typed),
                       true});
    }
    const std::string eeprom_file = seen.start.count(seen.control_file) ? eeprom_file_named(seen.start.at(seen.control_file))
                                                                         : std::string();
    for (const std::string& name : read) {
        if (eeprom_file.empty() || !same_name(name, eeprom_file))
            continue;
        FolderVariant v{"a drive whose EEPROM differs from " + name + " at every record", {}, {}, {}, 0, {}, true};
        for (const auto& [address, value] : eeprom_records(seen.start.at(name)))
            if (Eeprom::holds(address) && !layout_address(address))
                v.eeprom[address] = std::uint8_t(~value);
        out.push_back(v);
    }
    return out;
}

bool build_variant(const FolderVariant& variant, const std::string& given, const std::string& image,
                   const std::string& to, std::string& error)
{
    FolderOverlay files(given);
    for (const auto& [name, bytes] : variant.put)
        if (bytes)
            files.put(name, *bytes);
        else
            files.remove(name);
    for (const std::string& name : variant.read_only)
        files.make_read_only(name);
    if (!copy_folder(given, to, error) || !files.write_over(to, error))
        return false;
    if (variant.eeprom.empty())
        return true;
    DriveImage drive;
    const std::string path = to + "/" + image;
    if (!load_image(path, drive, error))
        return false;
    for (const auto& [address, value] : variant.eeprom)
        drive.eeprom.write(address, value);
    return save_image(path, drive, error);
}

}  // namespace bench::campaign
