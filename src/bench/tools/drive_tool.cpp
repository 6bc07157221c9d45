#include "bench/tools/drive_tool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <span>
#include <system_error>

#include "bench/drive/defect_list.h"
#include "bench/drive/factory.h"
#include "bench/drive/faults.h"
#include "bench/drive/image.h"
#include "bench/drive/image_store.h"
#include "bench/drive/notation.h"
#include "bench/drive/reserved_items.h"
#include "bench/long_options.h"
#include "bench/output_file.h"
#include "bench/version.h"

namespace bench {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_bad = 2;

using Args = std::vector<std::string>;

// Every command returns false with the one line for standard error.
bool fail(std::string& error, std::string message)
{
    error = std::move(message);
    return false;
}

// A file written for the user, as the bench writes its outputs: under a
// unique temporary name and renamed when whole, or into a FIFO or device.
bool write_out(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::string why;
    // The bytes are copied into a string because that is what the writer is given. The right-hand
    // side runs only when writing failed; it puts the path before the reason and makes the result
    // false.
    return write_whole_file(path, std::string(bytes.begin(), bytes.end()), why) || fail(error, path + ": " + why);
}

// Two uppercase digits of the low byte only; higher bits are dropped by the mask, so 1FFh prints
// as "FF".
std::string hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Four uppercase digits of the low 16 bits, with leading zeros: 7FFh prints as "07FF".
std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// The commands' own option keys start at 1, so 0 is free to mean help in each of their tables.
constexpr int help_key = 0;

// A command as typed: its name and arguments in order, and its options with
// their values in the order given; what a damaged journal does, and where
// what the journal held goes for the operator.
struct CommandLine {
    const char* form;  // the command's usage, "create FILE [--force] ..."
    std::ostream* notices;  // what the user should know besides the output: standard error
    Args words;
    std::vector<std::pair<int, std::string>> options;
    JournalDamage damage = JournalDamage::refuse;

    // The value given last for `key`; null when the option was not given.
    const std::string* last(int key) const
    {
        // Searching from the back makes a repeated option's last value win: "--out a --out b"
        // gives b. The pointer refers into `options`, so it holds only while that vector lives
        // unchanged.
        for (auto o = options.rbegin(); o != options.rend(); ++o)
            if (o->first == key)
                return &o->second;
        return nullptr;
    }
};

// An image that must already exist, held for the command: shared to read
// it, exclusively to change it.  `clearing_faults`: its stored faults are
// about to go, so they need not parse (the way to repair an image).
std::unique_ptr<ImageStore> load(const CommandLine& line, DriveImage& image, std::string& error, bool changes,
                                 bool clearing_faults = false)
{
    const std::string& path = line.words[1];
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        fail(error, path + ": no such drive image");
        return nullptr;
    }
    auto store = ImageStore::hold(path, changes ? ImageAccess::write : ImageAccess::read, error);
    if (store && !store->notice().empty())
        *line.notices << "quorvex-drive: " << store->notice() << "\n";
    if (!store)
        return nullptr;
    store->on_damage(line.damage);
    if (!store->load(image, !clearing_faults, error))
        return nullptr;
    // info shows what the journal holds on a line of its own.
    if (line.damage != JournalDamage::show && !store->journal_notice().empty())
        *line.notices << "quorvex-drive: " << store->journal_notice() << "\n";
    return store;
}

bool usage_of(std::string& error, const CommandLine& line)
{
    return fail(error, std::string("usage: quorvex-drive ") + line.form);
}

enum class Read { go_on, help, refused };

// Reads a command's words through its options (each table holds "help",
// which ends the reading: the command's usage is asked for).
Read read_command(const Args& a, std::span<const LongOption> table, CommandLine& line, std::string& error)
{
    LongOptions reader(a, table, OptionOrder::in_order);
    line.words.push_back(a[0]);
    for (int key; (key = reader.next()) != LongOptions::end;) {
        if (key == LongOptions::argument)
            line.words.push_back(reader.value());
        else if (key == help_key)
            return Read::help;
        else if (key != LongOptions::refused)
            line.options.emplace_back(key, reader.value());
        else {
            const std::string& option = reader.option();
            switch (reader.refusal()) {
            case OptionRefusal::unknown: fail(error, a[0] + ": unknown option '" + option + "'"); break;
            case OptionRefusal::ambiguous:
                fail(error, a[0] + ": option '" + option + "' is ambiguous (" + reader.candidates() + ")");
                break;
            case OptionRefusal::needs_value: fail(error, a[0] + ": " + option + " wants a value"); break;
            case OptionRefusal::takes_no_value: fail(error, a[0] + ": " + option + " takes no value"); break;
            }
            return Read::refused;
        }
    }
    return Read::go_on;
}

// ---- create -----------------------------------------------------------------

enum class CreateKey { force = 1, spin_up, adaptive, defects, no_jumper, key };

constexpr LongOption create_options[] = {
    {"help", false, help_key},
    {"force", false, int(CreateKey::force)},
    {"spin-up", true, int(CreateKey::spin_up)},
    {"adaptive", false, int(CreateKey::adaptive)},
    {"defects", true, int(CreateKey::defects)},
    {"no-jumper", false, int(CreateKey::no_jumper)},
    {"key", true, int(CreateKey::key)},
};

struct SpinUpWord {
    const char* word;
    SpinUp spin_up;
};
constexpr SpinUpWord spin_up_words[] = {{"manufacture", SpinUp::manufacture}, {"customer", SpinUp::customer}};

bool create(const CommandLine& line, std::ostream&, std::string& error)
{
    if (line.words.size() != 2)
        return usage_of(error, line);
    const std::string& file = line.words[1];
    FactoryOptions options;
    bool force = false;
    const std::size_t room = defect_track_room(korva_geometry.track_bytes());
    for (const auto& [key, v] : line.options) {
        switch (CreateKey(key)) {
        case CreateKey::force: force = true; break;
        case CreateKey::adaptive: options.adaptive = true; break;
        case CreateKey::no_jumper: options.jumper_installed = false; break;
        case CreateKey::spin_up: {
            const std::string& word = v;  // clang before 16 cannot capture a structured binding
            const auto named = std::find_if(std::begin(spin_up_words), std::end(spin_up_words),
                                            [&](const SpinUpWord& w) { return word == w.word; });
            if (named == std::end(spin_up_words))
                return fail(error, "create: --spin-up '" + v + "' is not customer or manufacture");
            options.spin_up = named->spin_up;
            break;
        }
        case CreateKey::defects: {
            std::uint32_t n = 0;
            if (!parse_decimal(v, std::uint32_t(room), n))
                return fail(error, "create: --defects '" + v + "' is not a count from 0 to " + std::to_string(room));
            options.defects = int(n);
            break;
        }
        case CreateKey::key:
            // The key is a secret: the message never repeats what was typed.
            if (v.size() != 10 || !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isxdigit(c); }))
                return fail(error, "create: --key wants the access key as ten hex digits");
            for (std::size_t k = 0; k < options.access_key.size(); ++k)
                options.access_key[k] = std::uint8_t(std::stoul(v.substr(2 * k, 2), nullptr, 16));
            break;
        }
    }
    const auto store = ImageStore::hold(file, ImageAccess::write, error);
    if (!store)
        return false;
    if (!store->notice().empty())
        *line.notices << "quorvex-drive: " << store->notice() << "\n";
    std::error_code ec;
    if (!force && std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
        return fail(error, "create: " + file + " exists (--force replaces it)");
    const bool saved = store->save(factory_image(options), error);
    if (!store->journal_notice().empty())
        *line.notices << "quorvex-drive: " << store->journal_notice() << "\n";
    return saved;
}

// ---- info -------------------------------------------------------------------

std::string track_text(TrackAddress t) { return hex2(t.cylinder) + "/" + hex2(t.head); }

// Words for how an item's three copies compare. An item off the area is dealt with first, then
// full agreement; after that, one matching pair names the remaining copy as the odd one. As the
// messages show, same[0] pairs copies 1 and 2, same[1] pairs 2 and 3, and same[2] pairs 1 and 3.
std::string copies_text(const CopyComparison& c)
{
    if (!c.on_area)
        return "off the reserved area";
    if (c.agree())
        return c.blank ? "blank" : "agree";
    if (c.same[0])
        return "differ (copy 3 differs)";
    if (c.same[1])
        return "differ (copy 1 differs)";
    if (c.same[2])
        return "differ (copy 2 differs)";
    return "differ (all three)";
}

// Gives the first condition that keeps the drive in ROM, so the order matters: a removed jumper is
// reported even when the copies differ too. Blank copies are looked at only after agreement, and
// RAM is the answer when no condition applies.
std::string power_up_text(const DriveImage& image)
{
    const CopyComparison primary = compare_copies(image, StoredItem::primary);
    if (!image.jumper_installed)
        return "ROM (jumper J6-9,10 removed)";
    if (!primary.on_area)
        return "ROM (the map puts the primary code off the reserved area)";
    if (!primary.agree())
        return "ROM (the primary copies differ)";
    if (primary.blank)
        return "ROM (no primary code stored)";
    return "RAM (the stored primary code)";
}

// The byte is always shown in hex, and a name is added only for the two known values. The customer
// setting also depends on the power-up mode, since under the ROM code the spindle stays stopped
// despite it.
std::string spin_up_text(const DriveImage& image)
{
    const std::uint8_t spin_up = image.eeprom.read(eeprom_address::spin_up);
    std::string text = hex2(spin_up) + "h";
    if (spin_up == std::uint8_t(SpinUp::manufacture))
        text += " (manufacture)";
    else if (spin_up == std::uint8_t(SpinUp::customer))
        text += powers_up_in_ram(image) ? " (customer)" : " (customer: the ROM code leaves the spindle stopped)";
    return text;
}

// What the journal holds beyond the image file, as info shows it.
std::string journal_text(const JournalFinding& f)
{
    const std::string records = f.records == 1 ? "1 record" : std::to_string(f.records) + " records";
    const std::string commands = f.records == 0 ? "" : ": " + f.first_command + " first, " + f.last_command + " last";
    switch (f.state) {
    case JournalState::none: break;
    case JournalState::whole: return records + " not in the image file yet (shown above)" + commands;
    case JournalState::torn:
        return records + " not in the image file yet (shown above)" + commands + "; a torn end after them, dropped";
    case JournalState::damaged:
        return records + " (shown above)" + commands + ", then record " + std::to_string(f.records + 1) +
               ", at byte " + std::to_string(f.damage_at) + ", damaged: " +
               (f.whole_at ? "a whole record follows it, at byte " + std::to_string(f.whole_at)
                           : "more follows it than the bench checks") +
               "; nothing after it shown";
    case JournalState::bad_header: return "its header is damaged or of another version: not replayed, not shown above";
    case JournalState::other_image: return "begun on another image file (" + f.why + "): not replayed, not shown above";
    case JournalState::too_long:
    case JournalState::unreadable: break;  // refused by load
    }
    return "none";
}

bool info(const CommandLine& line, std::ostream& out, std::string& error)
{
    const Args& a = line.words;
    if (a.size() != 2)
        return usage_of(error, line);
    DriveImage image;
    // A damaged journal is shown, never refused: info is how to look at it.
    CommandLine looking = line;
    looking.damage = JournalDamage::show;
    const auto store = load(looking, image, error, false);
    if (!store)
        return false;
    const ReservedAreaMap map = image.eeprom.map();
    const Geometry& g = image.reserved_area.geometry();

    out << "drive image        " << a[1] << "\n"
        << "power-up mode      " << power_up_text(image) << "\n"
        << "jumper J6-9,10     " << (image.jumper_installed ? "installed" : "removed") << "\n"
        << "spin-up byte       " << spin_up_text(image) << "\n"
        << "reserved area      " << g.cylinders << " cylinders x " << g.heads << " heads x " << g.sectors_per_track
        << " sectors of " << sector_bytes << " bytes\n"
        << "sector counts      " << hex4(eeprom_address::sectors_per_track) << "h = " << hex2(map.sectors_per_track)
        << "h per track, " << hex4(eeprom_address::primary_sectors) << "h = " << hex2(map.primary_sectors_less_2)
        << "h (primary copy " << map.copy_sectors(StoredItem::primary, g) << " sectors), "
        << hex4(eeprom_address::overlay_sectors) << "h = " << hex2(map.overlay_sectors_less_2) << "h (overlay copy "
        << map.copy_sectors(StoredItem::overlay1, g) << " sectors)\n"
        << "reserved-area map  cylinder/head of copies 1, 2, 3\n"
        << "  manufacture data    " << track_text(map.manufacture_data) << "\n";
    for (StoredItem item : stored_items) {
        std::string name = stored_item_name(item);
        name.resize(20, ' ');
        out << "  " << name;
        for (TrackAddress t : map.of(item))
            out << track_text(t) << "  ";
        const CopyComparison c = compare_copies(image, item);
        out << copies_text(c);
        if (item == StoredItem::rw_channel && c.on_area) {
            const auto area = image.reserved_area.read(map.of(item)[0], rw_channel_sectors);
            if (std::equal(ADAPTIVE_MARKER, ADAPTIVE_MARKER + 7, area.begin() + ADAPTIVE_MARKER_OFFSET))
                out << ", adaptive data";
        }
        out << "\n";
    }
    const StoredDefects defects = read_stored_defects(image);
    out << "defect list        ";
    switch (defects.state) {
    case DefectTrack::valid:
        out << defects.lists.primary.size() << " primary, " << defects.lists.grown.size() << " grown, "
            << (defects.lists.primary.size() + defects.lists.grown.size()) * defect_descriptor_bytes
            << " bytes of descriptors (copy " << defects.copy << ")\n";
        break;
    case DefectTrack::blank: out << "none (the defect-list tracks are blank)\n"; break;
    case DefectTrack::damaged: out << "unreadable (no copy holds a good list)\n"; break;
    }
    if (image.faults.empty())
        out << "faults             none\n";
    else
        out << "faults             " << image.faults.size() << " armed until cleared\n";
    for (const std::string& f : image.faults)
        out << "  " << f << "\n";
    out << "journal            " << journal_text(store->journal()) << "\n";
    return true;
}

// ---- eeprom, track, defects -------------------------------------------------

// Each ADDR prints its byte, each ADDR=VALUE sets it, in the order given, all
// from one read of the image and with one write when any byte is set.
bool eeprom(const CommandLine& line, std::ostream& out, std::string& error)
{
    const Args& a = line.words;
    if (a.size() < 3)
        return usage_of(error, line);
    struct Access {
        std::uint16_t address;
        bool set;
        std::uint8_t value;
    };
    std::vector<Access> accesses;
    for (std::size_t i = 2; i < a.size(); ++i) {
        const auto eq = a[i].find('=');
        const std::string address_text = a[i].substr(0, eq);
        std::uint32_t address = 0, value = 0;
        if (!parse_hex(address_text, 0xFFFFFFFF, address))
            return fail(error, "eeprom: '" + address_text + "' is not a hex address");
        if (!Eeprom::holds(address))
            return fail(error, "eeprom: address " + address_text + " is past the EEPROM's end (07FF)");
        if (eq != std::string::npos && !parse_hex(a[i].substr(eq + 1), 0xFF, value))
            return fail(error, "eeprom: '" + a[i].substr(eq + 1) + "' is not a hex byte");
        accesses.push_back({std::uint16_t(address), eq != std::string::npos, std::uint8_t(value)});
    }
    DriveImage image;
    const bool sets = std::any_of(accesses.begin(), accesses.end(), [](const Access& access) { return access.set; });
    const auto store = load(line, image, error, sets);
    if (!store)
        return false;
    std::string lines;
    bool changed = false;
    for (const Access& access : accesses) {
        const std::uint8_t before = image.eeprom.read(access.address);
        if (!access.set) {
            lines += hex2(before) + "\n";
            continue;
        }
        image.eeprom.write(access.address, access.value);
        changed = true;
        lines += hex4(access.address) + ": " + hex2(before) + " -> " + hex2(access.value) +
                 (before == access.value ? " (unchanged)" : "") + "\n";
    }
    if (changed && !store->save(image, error))
        return false;
    out << lines;
    return true;
}

enum class TrackKey { out = 1, in };

constexpr LongOption track_options[] = {
    {"help", false, help_key},
    {"out", true, int(TrackKey::out)},
    {"in", true, int(TrackKey::in)},
};

bool track(const CommandLine& line, std::ostream&, std::string& error)
{
    const Args& a = line.words;
    const std::string* out_file = line.last(int(TrackKey::out));
    const std::string* in_file = line.last(int(TrackKey::in));
    if (a.size() != 5 || !out_file == !in_file)
        return usage_of(error, line);
    std::uint32_t cylinder = 0, head = 0, count = 0;
    if (!parse_hex(a[2], 0xFF, cylinder))
        return fail(error, "track: cylinder '" + a[2] + "' is not a hex byte");
    if (!parse_hex(a[3], 0xFF, head))
        return fail(error, "track: head '" + a[3] + "' is not a hex byte");
    if (!parse_decimal(a[4], 0xFFFFFF, count) || count == 0)
        return fail(error, "track: COUNT '" + a[4] + "' is not a sector count from 1");
    DriveImage image;
    const auto store = load(line, image, error, in_file != nullptr);
    if (!store)
        return false;
    ReservedArea& area = image.reserved_area;
    const TrackAddress start{std::uint8_t(cylinder), std::uint8_t(head)};
    if (!area.holds(start, int(count))) {
        const Geometry& g = area.geometry();
        return fail(error, "track: " + std::to_string(count) + " sectors from cylinder " + hex2(cylinder) + " head " +
                               hex2(head) + " run past the reserved area (" + std::to_string(g.cylinders) +
                               " cylinders x " + std::to_string(g.heads) + " heads x " +
                               std::to_string(g.sectors_per_track) + " sectors)");
    }
    if (out_file)
        return write_out(*out_file, area.read(start, int(count)), error);
    std::vector<std::uint8_t> bytes;
    if (!read_file(*in_file, bytes, error))
        return false;
    if (bytes.size() != std::size_t(count) * sector_bytes)
        return fail(error, "track: " + *in_file + " holds " + std::to_string(bytes.size()) + " bytes, not " +
                               std::to_string(count) + " x " + std::to_string(sector_bytes) + " = " +
                               std::to_string(std::size_t(count) * sector_bytes));
    area.write(start, int(count), bytes);
    return store->save(image, error);
}

enum class DefectsKey { out = 1 };

constexpr LongOption defects_options[] = {
    {"help", false, help_key},
    {"out", true, int(DefectsKey::out)},
};

bool defects(const CommandLine& line, std::ostream&, std::string& error)
{
    const Args& a = line.words;
    const std::string* out_file = line.last(int(DefectsKey::out));
    if (a.size() != 2 || !out_file)
        return usage_of(error, line);
    DriveImage image;
    if (!load(line, image, error, false))
        return false;
    const StoredDefects stored = read_stored_defects(image);
    if (stored.state == DefectTrack::damaged)
        return fail(error, a[1] + ": no copy of the defect-list track holds a good list");
    return write_out(*out_file, defect_data(stored.lists, true, true), error);
}

// ---- samples, fault -----------------------------------------------------------

bool samples(const CommandLine& line, std::ostream&, std::string& error)
{
    const Args& a = line.words;
    if (a.size() != 2)
        return usage_of(error, line);
    std::error_code ec;
    std::filesystem::create_directories(a[1], ec);
    if (ec)
        return fail(error, a[1] + ": " + ec.message());
    for (const SampleFile& f : sample_files())
        if (!write_out((std::filesystem::path(a[1]) / f.name).string(), f.bytes, error))
            return false;
    return true;
}

enum class FaultKey { clear = 1 };

constexpr LongOption fault_options[] = {
    {"help", false, help_key},
    {"clear", false, int(FaultKey::clear)},
};

bool fault(const CommandLine& line, std::ostream&, std::string& error)
{
    const Args& a = line.words;
    const bool clear = line.last(int(FaultKey::clear)) != nullptr;
    if (a.size() != (clear ? 2u : 3u))
        return usage_of(error, line);
    DriveImage image;
    const auto store = load(line, image, error, true, clear);
    if (!store)
        return false;
    if (clear)
        image.faults.clear();
    else {
        Fault f;
        if (!parse_fault(a[2], f, error))
            return false;
        image.faults.push_back(format_fault(f));
    }
    return store->save(image, error);
}

// ---- jumper -----------------------------------------------------------------

const char* jumper_text(bool installed) { return installed ? "installed" : "removed"; }

constexpr const char* jumper_words[] = {"on", "off"};  // installed, removed

bool jumper(const CommandLine& line, std::ostream& out, std::string& error)
{
    const Args& a = line.words;
    if (a.size() != 3)
        return usage_of(error, line);
    std::string word = a[2];
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (word != jumper_words[0] && word != jumper_words[1])
        return fail(error, "jumper: '" + a[2] + "' is not on or off");
    const bool installed = word == jumper_words[0];
    DriveImage image;
    const auto store = load(line, image, error, true);
    if (!store)
        return false;
    const bool before = image.jumper_installed;
    image.jumper_installed = installed;
    if (!store->save(image, error))
        return false;
    out << "jumper J6-9,10: " << jumper_text(before) << " -> " << jumper_text(installed)
        << (before == installed ? " (unchanged)" : "") << "\n";
    return true;
}

constexpr LongOption only_help[] = {{"help", false, help_key}};

struct Command {
    const char* name;
    const char* form;     // the usage after the program's name
    const char* summary;  // what it does, one line
    const char* details;  // the options and arguments, for the command's --help
    std::span<const LongOption> options;
    bool (*run)(const CommandLine&, std::ostream&, std::string&);
};

constexpr Command commands[] = {
    {"create", "create FILE [--force] [--spin-up customer|manufacture] [--adaptive] [--defects N] [--no-jumper] [--key HEX]",
     "a factory-fresh image",
     "  --force              replace FILE if it exists\n"
     "  --spin-up WORD       the spin-up byte: manufacture (00h, the default) or customer (04h)\n"
     "  --adaptive           the read/write channel copies carry adaptive data\n"
     "  --defects N          N primary defects (default 12)\n"
     "  --no-jumper          the J6-9,10 jumper removed: the drive powers up in ROM mode\n"
     "  --key HEX            an access key of ten hex digits other than the factory one\n",
     create_options, create},
    {"info", "info FILE", "what the image holds", "", only_help, info},
    {"eeprom", "eeprom FILE ADDR[=VALUE] ...", "print or set EEPROM bytes (hex), one line each",
     "  ADDR                 print the byte at ADDR (0-7FF)\n"
     "  ADDR=VALUE           set it, printing ADDR: OLD -> NEW\n",
     only_help, eeprom},
    {"track", "track FILE CYL HEAD COUNT --out F | --in F",
     "COUNT sectors from that reserved-area track into F, or from F onto it",
     "  CYL, HEAD            the track, in hex as the EEPROM holds them; COUNT in decimal\n"
     "  --out F              write the sectors read into F\n"
     "  --in F               write F (exactly COUNT x 512 bytes) onto the track\n",
     track_options, track},
    {"defects", "defects FILE --out F", "the defect list as READ DEFECT DATA returns it",
     "  --out F              where the list goes, its header included\n", defects_options, defects},
    {"samples", "samples DIR", "EEPROM, code and channel files for a factory drive",
     "  DIR                  made if missing; files there of the same names are replaced\n", only_help, samples},
    {"fault", "fault FILE FAULT | --clear", "arm a fault in the image, or clear them all",
     "  FAULT                key=value items, as quorvex --fault takes them (quorvex(1), FAULTS)\n"
     "  --clear              clear every fault armed in the image\n",
     fault_options, fault},
    {"jumper", "jumper FILE on|off", "install or remove the J6-9,10 jumper", "", only_help, jumper},
};

void print_usage(std::ostream& out)
{
    out << "usage: quorvex-drive COMMAND ...\n";
    for (const Command& c : commands)
        out << "  " << c.form << "\n      " << c.summary << "\n";
    out << "  --set-journal-aside COMMAND ...\n"
           "      the image's journal damaged: apply the records before the damage, keep a copy\n"
           "      aside (FILE.journal.N) and go on\n"
           "  --help, --version\n"
           "quorvex-drive COMMAND --help shows that command's usage; man quorvex-drive tells the rest.\n";
}

void print_command_usage(const Command& c, std::ostream& out)
{
    out << "usage: quorvex-drive " << c.form << "\n" << c.summary << "\n" << c.details;
}

enum class ToolKey { help = 1, version, set_journal_aside };

constexpr LongOption tool_options[] = {
    {"help", false, int(ToolKey::help)},
    {"version", false, int(ToolKey::version)},
    {"set-journal-aside", false, int(ToolKey::set_journal_aside)},
};

bool dispatch(const Args& args, std::ostream& out, std::ostream& err, std::string& error)
{
    Args words{"quorvex-drive"};
    words.insert(words.end(), args.begin(), args.end());
    LongOptions reader(words, tool_options, OptionOrder::stop_at_argument);
    JournalDamage damage = JournalDamage::refuse;
    for (int key; (key = reader.next()) != LongOptions::end;) {
        if (key == int(ToolKey::help)) {
            print_usage(out);
            return true;
        }
        if (key == int(ToolKey::version)) {
            out << version_line("quorvex-drive");
            return true;
        }
        if (key == int(ToolKey::set_journal_aside)) {
            damage = JournalDamage::set_aside;
            continue;
        }
        if (reader.refusal() == OptionRefusal::takes_no_value)
            return fail(error, reader.option() + " takes no value");
        return fail(error, "unknown command '" + reader.option() + "' (quorvex-drive --help lists them)");
    }
    if (std::size_t(reader.rest()) == words.size())
        return fail(error, "no command (quorvex-drive --help lists them)");
    const Args command(words.begin() + reader.rest(), words.end());
    for (const Command& c : commands) {
        if (command[0] != c.name)
            continue;
        CommandLine line{c.form, &err, {}, {}, damage};
        if (const Read r = read_command(command, c.options, line, error); r != Read::go_on) {
            if (r == Read::help)
                print_command_usage(c, out);
            return r == Read::help;
        }
        return c.run(line, out, error);
    }
    return fail(error, "unknown command '" + command[0] + "' (quorvex-drive --help lists them)");
}

}  // namespace

std::vector<ToolCommandWords> drive_tool_words()
{
    std::vector<ToolCommandWords> all;
    for (const Command& c : commands) {
        ToolCommandWords words{c.name, {}, {}};
        for (const LongOption& o : c.options)
            words.options.push_back(std::string("--") + o.name + (o.takes_value ? "=" : ""));
        all.push_back(std::move(words));
    }
    std::vector<std::string> spin_up;
    for (const SpinUpWord& w : spin_up_words)
        spin_up.push_back(w.word);
    for (ToolCommandWords& words : all) {
        if (words.name == "create")
            words.values.emplace_back("--spin-up", spin_up);
        else if (words.name == "jumper")
            words.values.emplace_back("FILE", std::vector<std::string>(std::begin(jumper_words), std::end(jumper_words)));
    }
    return all;
}

int run_drive_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string error;
    if (dispatch(args, out, err, error))
        return exit_ok;
    err << "quorvex-drive: " << error << "\n";
    return exit_bad;
}

}  // namespace bench
