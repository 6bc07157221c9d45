#include "bench/drive/faults.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bench/drive/commands.h"
#include "bench/drive/notation.h"
#include "bench/scsi/cdb_fields.h"

namespace bench {

namespace {

bool narrows(std::uint8_t opcode, Narrowing narrowing)
{
    const auto rows = drive_commands();
    return std::any_of(rows.begin(), rows.end(), [&](const DriveCommand& c) {
        return c.encoding().opcode == opcode && c.narrowing == narrowing;
    });
}

// "READ EEPROM and WRITE EEPROM (op=ed)": the commands a key narrows, by
// name; a row taking the rest of an opcode's forms adds no name.
std::string narrowed_commands(Narrowing narrowing)
{
    std::string text;
    const auto rows = drive_commands();
    for (auto row = rows.begin(); row != rows.end(); ++row) {
        if (row->narrowing != narrowing)
            continue;
        const CommandEncoding& e = row->encoding();
        const bool first_of_opcode = row == rows.begin() || std::prev(row)->encoding().opcode != e.opcode;
        const bool last_of_opcode = std::next(row) == rows.end() || std::next(row)->encoding().opcode != e.opcode;
        const bool rest = e.byte1_mask == 0 && !first_of_opcode;
        if (first_of_opcode && !text.empty())
            text += ", ";
        if (!rest)
            text += std::string(first_of_opcode ? "" : " and ") + e.name;
        if (last_of_opcode) {
            char op[16];
            std::snprintf(op, sizeof op, " (op=%02x)", e.opcode);
            text += op;
        }
    }
    return text;
}

// What do= says, in the notation's words; check= takes its sense after it.
struct ActionWord {
    FaultAction action;
    const char* word;
};
constexpr ActionWord action_words[] = {
    {FaultAction::timeout, "timeout"},
    {FaultAction::bus_reset, "busreset"},
    {FaultAction::check, "check="},
    {FaultAction::corrupt, "corrupt"},
    {FaultAction::corrupt_each, "corrupt-each"},
    {FaultAction::corrupt_other, "corrupt-other"},
    {FaultAction::no_select, "noselect"},
    {FaultAction::power_loss, "powerloss"},
};

const char* word_of(FaultAction action)
{
    for (const ActionWord& w : action_words)
        if (w.action == action)
            return w.word;
    return "";
}

constexpr const char* fault_keys[] = {"op", "cyl", "head", "addr", "nth", "times", "do"};
constexpr const char* any_command = "any";
constexpr const char* reading_commands = "reads";
constexpr const char* every_time = "all";

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Nine digits at most keep the value to 999,999,999, so stoul cannot throw and the sum nth + times
// in hits fits a 32-bit unsigned. A zero is refused only after out is written, so out counts only
// on true.
bool parse_count(const std::string& s, unsigned& out)
{
    if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    out = unsigned(std::stoul(s));
    return out >= 1;
}

// Splits at the slashes: 03/11 gives key 3, ASC 0x11 and ASCQ 0, while 03 alone is refused. The
// key stops at 0x0F because a sense key has four bits. out is written only once every part has
// parsed.
bool parse_check(const std::string& s, Sense& out)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto slash = s.find('/', from);
        parts.push_back(s.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    std::uint32_t key = 0, asc = 0, ascq = 0;
    if (!parse_hex(parts[0], 0x0F, key) || !parse_hex(parts[1], 0xFF, asc) ||
        (parts.size() == 3 && !parse_hex(parts[2], 0xFF, ascq)))
        return false;
    out = {std::uint8_t(key), std::uint8_t(asc), std::uint8_t(ascq)};
    return true;
}

// "timeout, busreset, check=SK/ASC[/ASCQ], ... or powerloss".
std::string action_words_text()
{
    std::string text;
    for (std::size_t i = 0; i < std::size(action_words); ++i) {
        const std::string word = action_words[i].word;
        text += i == 0 ? "" : i + 1 == std::size(action_words) ? " or " : ", ";
        text += word + (word.back() == '=' ? "SK/ASC[/ASCQ]" : "");
    }
    return text;
}

std::string keys_text()
{
    std::string text;
    for (const char* key : fault_keys)
        text += (text.empty() ? "" : ", ") + std::string(key);
    return text;
}

bool parse_fields(const std::string& text, Fault& f, std::string& why)
{
    bool have_op = false, have_do = false;
    std::vector<std::string> seen;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        const std::string item = trim(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            why = item.empty() ? "an empty item" : "'" + item + "' is not key=value";
            return false;
        }
        const std::string key = lower(trim(item.substr(0, eq)));
        const std::string value = trim(item.substr(eq + 1));
        const std::string v = lower(value);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            why = key + " is given twice";
            return false;
        }
        seen.push_back(key);
        std::uint32_t n = 0;
        if (key == "op") {
            have_op = true;
            if (v == any_command)
                f.opcode.reset();
            else if (v == reading_commands)
                f.reads = true;
            else if (parse_hex(value, 0xFF, n))
                f.opcode = std::uint8_t(n);
            else {
                why = "op: '" + value + "' is not a hex opcode, any or reads";
                return false;
            }
        } else if (key == "cyl" || key == "head") {
            if (!parse_hex(value, 0xFF, n)) {
                why = key + ": '" + value + "' is not a hex byte";
                return false;
            }
            (key == "cyl" ? f.cylinder : f.head) = std::uint8_t(n);
        } else if (key == "addr") {
            if (!parse_hex(value, 0xFFFF, n)) {
                why = "addr: '" + value + "' is not a hex address (0-FFFF)";
                return false;
            }
            f.address = std::uint16_t(n);
        } else if (key == "nth") {
            if (!parse_count(value, f.nth)) {
                why = "nth: '" + value + "' is not a count from 1";
                return false;
            }
        } else if (key == "times") {
            unsigned t = 0;
            if (v == every_time)
                f.times.reset();
            else if (parse_count(value, t))
                f.times = t;
            else {
                why = "times: '" + value + "' is not a count from 1 or all";
                return false;
            }
        } else if (key == "do") {
            have_do = true;
            const auto named = std::find_if(std::begin(action_words), std::end(action_words), [&](const ActionWord& w) {
                return w.action == FaultAction::check ? v.rfind(w.word, 0) == 0 : v == w.word;
            });
            if (named == std::end(action_words)) {
                why = "do: '" + value + "' is not " + action_words_text();
                return false;
            }
            f.action = named->action;
            if (f.action == FaultAction::check && !parse_check(value.substr(std::strlen(named->word)), f.sense)) {
                why = "do=check: '" + value.substr(std::strlen(named->word)) + "' is not SK/ASC[/ASCQ] in hex";
                return false;
            }
        } else {
            why = "unknown key '" + key + "' (keys: " + keys_text() + ")";
            return false;
        }
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }

    if (!have_do) {
        why = "do= is missing";
        return false;
    }
    const bool narrowed_track = f.cylinder || f.head;
    if (f.action == FaultAction::no_select) {
        if (f.opcode || f.reads || narrowed_track || f.address) {
            why = "noselect hits the selection, before any command is known: give op=any and no cyl, head or addr";
            return false;
        }
        return true;
    }
    if (!have_op) {
        why = "op= is missing (op=any for every command)";
        return false;
    }
    if (narrowed_track && f.address) {
        why = "cyl/head (reserved-area tracks) and addr (EEPROM) exclude each other";
        return false;
    }
    if (narrowed_track && f.opcode && !narrows(*f.opcode, Narrowing::track)) {
        why = "cyl and head narrow " + narrowed_commands(Narrowing::track) + " only";
        return false;
    }
    if (f.address && f.opcode && !narrows(*f.opcode, Narrowing::eeprom_address)) {
        why = "addr narrows " + narrowed_commands(Narrowing::eeprom_address) + " only";
        return false;
    }
    return true;
}

// Every condition set in the fault has to hold. A command missing from the table gets
// Narrowing::none, so a fault with cyl, head or addr never matches it.
bool matches(const Fault& f, const ScsiCommand& cmd)
{
    if (f.opcode && *f.opcode != cmd.opcode())
        return false;
    if (f.reads && !reads_data(cmd))
        return false;
    const std::uint8_t* c = cmd.cdb.data();
    const DriveCommand* command = find_command(cmd.cdb);
    const Narrowing narrowing = command ? command->narrowing : Narrowing::none;
    if (f.cylinder || f.head) {
        const TrackAddress track = cdb::track(c);
        if (narrowing != Narrowing::track || (f.cylinder && *f.cylinder != track.cylinder) ||
            (f.head && *f.head != track.head))
            return false;
    }
    if (f.address && (narrowing != Narrowing::eeprom_address || *f.address != cdb::eeprom_address(c)))
        return false;
    return true;
}

}  // namespace

bool parse_fault(const std::string& text, Fault& out, std::string& error)
{
    Fault f;
    std::string why;
    if (trim(text).empty())
        why = "it is empty";
    else if (parse_fields(text, f, why)) {
        out = f;
        return true;
    }
    error = "bad fault '" + text + "': " + why;
    return false;
}

std::string format_fault(const Fault& f)
{
    char buf[32];
    std::string s;
    auto add = [&s](const std::string& item) { s += (s.empty() ? "" : ",") + item; };
    if (f.opcode) {
        std::snprintf(buf, sizeof buf, "op=%02x", *f.opcode);
        add(buf);
    } else if (f.reads)
        add("op=reads");
    else if (f.action != FaultAction::no_select)
        add("op=any");
    if (f.cylinder) {
        std::snprintf(buf, sizeof buf, "cyl=%x", *f.cylinder);
        add(buf);
    }
    if (f.head) {
        std::snprintf(buf, sizeof buf, "head=%x", *f.head);
        add(buf);
    }
    if (f.address) {
        std::snprintf(buf, sizeof buf, "addr=%x", *f.address);
        add(buf);
    }
    if (f.nth != 1)
        add("nth=" + std::to_string(f.nth));
    if (!f.times)
        add("times=all");
    else if (*f.times != 1)
        add("times=" + std::to_string(*f.times));
    std::string action = std::string("do=") + word_of(f.action);
    if (f.action == FaultAction::check) {
        std::snprintf(buf, sizeof buf, "%02X/%02X/%02X", f.sense.key, f.sense.asc, f.sense.ascq);
        action += buf;
    }
    add(action);
    return s;
}

std::vector<FaultKeyWords> fault_notation()
{
    std::vector<FaultKeyWords> keys;
    for (const char* key : fault_keys) {
        FaultKeyWords k{key, {}};
        if (k.key == std::string("op")) {
            k.words = {any_command, reading_commands};
            for (const DriveCommand& c : drive_commands()) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%02x", c.encoding().opcode);
                if (std::find(k.words.begin(), k.words.end(), hex) == k.words.end())
                    k.words.push_back(hex);
            }
        } else if (k.key == std::string("times"))
            k.words = {every_time};
        else if (k.key == std::string("do"))
            for (const ActionWord& w : action_words)
                k.words.push_back(w.word);
        keys.push_back(std::move(k));
    }
    return keys;
}

void spoil(std::span<std::uint8_t> data, Corruption how)
{
    constexpr std::size_t stride = 997;  // a prime: hits land apart in any length but its multiples
    if (data.empty() || !how)
        return;
    // In 2,048 bytes, corrupt-each strikes offset 1024 at hit 0, 1024 + 997 = 2021 at hit 1, and
    // (1024 + 1994) % 2048 = 970 at hit 2. Empty data has already returned, so the modulo never
    // divides by zero.
    const std::size_t shift = how.each ? std::size_t(how.hit) * stride % data.size() : 0;
    data[(data.size() / 2 + shift) % data.size()] ^= 0xFF;
}

bool reads_data(const ScsiCommand& cmd) { return expected_transfer(cmd.cdb).direction == DataDirection::in; }

void ArmedFaults::arm_ahead(const Fault& fault)
{
    armed_.push_back({fault, 0});
    std::rotate(armed_.begin(), std::prev(armed_.end()), armed_.end());
}

// With nth=3 and times=2 the counts 3 and 4 hit, and 5 fails because 5 < 3 + 2 is false. The count
// rises on every call, so callers first make sure that the fault applies to the command or
// selection.
bool ArmedFaults::hits(Armed& a)
{
    ++a.seen;
    return a.seen >= a.fault.nth && (!a.fault.times || a.seen < a.fault.nth + *a.fault.times);
}

// hits stands before !first in the condition so that later faults go on counting after an earlier
// one has won; swapped, their nth would drift. The result points into armed_, so a later arm can
// leave it dangling. index is untouched when nothing hits.
const Fault* ArmedFaults::hit(const ScsiCommand& cmd, unsigned* index)
{
    const Fault* first = nullptr;
    for (Armed& a : armed_)
        if (a.fault.action != FaultAction::no_select && matches(a.fault, cmd) && hits(a) && !first) {
            first = &a.fault;
            if (index)
                *index = a.seen - a.fault.nth;
        }
    return first;
}

// No early return: with two noselect faults armed, both have to count this selection.
bool ArmedFaults::refuse_selection()
{
    bool refused = false;
    for (Armed& a : armed_)
        if (a.fault.action == FaultAction::no_select && hits(a))
            refused = true;
    return refused;
}

}  // namespace bench
