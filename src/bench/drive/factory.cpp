/*
 * Builds a drive as it leaves the factory, and a set of sample files to go with it. The EEPROM is
 * made first, since its map says where the manufacture data, the defect list and the read/write
 * channel area are written. Filler comes from patterns with fixed seeds, and readable text is laid
 * over it. The sample EEPROM file starts from the same factory contents, with some bytes altered.
 */
#include "bench/drive/factory.h"

#include <algorithm>
#include <cstring>

#include "bench/drive/defect_list.h"
#include "bench/drive/pattern.h"

namespace bench {

namespace {

constexpr char serial_number[] = "KV8053A01234";

// Factory tests: name, seconds taken; all passed.
struct TestRecord {
    const char* name;
    std::uint32_t seconds;
};
constexpr TestRecord test_records[] = {
    {"SPIN-UP", 9},    {"SERVO CAL", 184},    {"CHANNEL OPT", 611}, {"SEEK", 302},
    {"CERTIFY", 5406}, {"DEFECT SCAN", 2875}, {"THERMAL", 1800},    {"FINAL", 95},
};
constexpr std::size_t test_record_bytes = 32;
constexpr std::size_t test_records_at = 160;

// The EEPROM file: 265 data records, the map and the sector counts among
// them with their factory values.
constexpr std::size_t sample_eeprom_records = 265;
// Counted over the addresses outside fixed_addresses() only.
constexpr int sample_eeprom_changed_every = 10;

// Copies the characters without the closing zero and does not grow the vector, so the text must
// fit at `at`.
void put_text(std::vector<std::uint8_t>& to, std::size_t at, const char* text)
{
    std::memcpy(to.data() + at, text, std::strlen(text));
}

void put_be32(std::vector<std::uint8_t>& to, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        to[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// The title replaces the first bytes of the pattern, so `bytes` must be at least its length.
std::vector<std::uint8_t> code_image(const char* title, std::size_t bytes, std::uint32_t seed)
{
    std::vector<std::uint8_t> code(bytes);
    Pattern pattern(seed);
    std::generate(code.begin(), code.end(), [&pattern] { return pattern.next(); });
    put_text(code, 0, title);
    return code;
}

// Gives 47 addresses: 3 counts, 6 bytes of channel map and the 38 bytes from 01CBh to 01F0h.
std::vector<std::uint16_t> fixed_addresses()
{
    std::vector<std::uint16_t> a = {eeprom_address::sectors_per_track, eeprom_address::primary_sectors,
                                    eeprom_address::overlay_sectors};
    for (std::uint16_t i = 0; i < 6; ++i)
        a.push_back(std::uint16_t(eeprom_address::rw_channel_map + i));
    for (std::uint16_t at = eeprom_address::manufacture_data_map; at < eeprom_address::defect_list_map + 6; ++at)
        a.push_back(at);
    return a;
}

// Each record is an address, high byte first, and its value. With the closing three bytes the file
// is 265 * 3 + 3 = 798 bytes long.
std::vector<std::uint8_t> sample_eeprom_file()
{
    const Eeprom factory = Eeprom::factory(SpinUp::manufacture);
    std::vector<std::uint16_t> fixed = fixed_addresses();
    std::vector<std::pair<std::uint16_t, std::uint8_t>> records;
    for (std::uint16_t a : fixed)
        records.push_back({a, factory.read(a)});
    int others = 0;
    // The 47 fixed records leave 218 to find. The search starts just past the spin-up byte, which
    // therefore gets no record, and ends at 0124h, short of the map at 01CBh.
    for (std::uint16_t a = eeprom_address::spin_up + 1; records.size() < sample_eeprom_records; ++a) {
        if (std::find(fixed.begin(), fixed.end(), a) != fixed.end())
            continue;
        // The tenth address taken, 004Bh, is the first to differ from the factory value; 21 of the
        // 218 do.
        const bool changed = ++others % sample_eeprom_changed_every == 0;
        records.push_back({a, std::uint8_t(factory.read(a) ^ (changed ? 0xA5 : 0x00))});
    }
    // The fixed addresses went in first, so sorting is what puts the records in address order.
    std::sort(records.begin(), records.end());
    std::vector<std::uint8_t> file;
    for (const auto& [address, value] : records) {
        file.push_back(std::uint8_t(address >> 8));
        file.push_back(std::uint8_t(address));
        file.push_back(value);
    }
    // Read as an address, FFFFh lies outside the 2,048-byte chip, so no data record can look like
    // this one.
    file.insert(file.end(), {0xFF, 0xFF, 0xFF});
    return file;
}

}  // namespace

// Both variants draw the same base pattern. The adaptive one then differs in the 128 bytes from
// 100h to 17Fh and in the marker, whose place otherwise stays zero.
std::vector<std::uint8_t> rw_channel_area(bool adaptive)
{
    std::vector<std::uint8_t> area(rw_channel_bytes, 0);
    Pattern pattern(0x52574348);
    std::generate(area.begin(), area.begin() + ADAPTIVE_MARKER_OFFSET, [&pattern] { return pattern.next(); });
    if (adaptive) {
        // What the drive learnt: the first zone tables retuned.
        Pattern learnt(0x41444150);
        for (std::size_t i = 0x100; i < 0x180; ++i)
            area[i] = learnt.next();
        put_text(area, ADAPTIVE_MARKER_OFFSET, ADAPTIVE_MARKER);
    }
    return area;
}

// The track must hold at least 160 + 8 * 32 = 416 bytes, where the last test record ends. What is
// not written stays zero, which also ends each text.
std::vector<std::uint8_t> manufacture_track(std::size_t track_bytes)
{
    std::vector<std::uint8_t> t(track_bytes, 0);
    put_text(t, 0, "KORVA MANUFACTURE DATA");
    put_text(t, 32, "SERIAL ");
    put_text(t, 39, serial_number);
    put_text(t, 64, "MODEL KV8053");
    put_text(t, 96, "BUILT 1994-03-17 LINE 4");
    t[128] = 0;
    t[129] = std::uint8_t(std::size(test_records));
    std::size_t at = test_records_at;
    // In each 32-byte record the name has the first 16 bytes, the result starts at 16 and the
    // seconds at 20. A name over 16 characters would be overwritten by the result.
    for (const TestRecord& r : test_records) {
        put_text(t, at, r.name);
        put_text(t, at + 16, "PASS");
        put_be32(t, at + 20, r.seconds);
        at += test_record_bytes;
    }
    return t;
}

DriveImage factory_image(const FactoryOptions& options)
{
    DriveImage image;
    image.eeprom = Eeprom::factory(options.spin_up);
    image.access_key = options.access_key;
    image.jumper_installed = options.jumper_installed;
    ReservedArea& area = image.reserved_area;
    const Geometry& g = area.geometry();
    const ReservedAreaMap map = image.eeprom.map();

    const std::vector<std::uint8_t> mfg = manufacture_track(g.track_bytes());
    area.write(map.manufacture_data, g.sectors_per_track, mfg);
    // A count past what the track holds is cut to it.
    const int room = int(defect_track_room(g.track_bytes()));
    // The clamp also turns a negative count into 0. Since the list then fits, defect_track returns
    // a value and the dereference holds, given a track of at least 16 bytes.
    const std::vector<std::uint8_t> list =
        *defect_track(factory_defects(std::clamp(options.defects, 0, room)), g.track_bytes());
    const std::vector<std::uint8_t> channel = rw_channel_area(options.adaptive);
    // The three copies are identical. Primary code, overlays and configuration are in the map too,
    // but nothing is written for them here.
    for (int copy = 0; copy < 3; ++copy) {
        area.write(map.of(StoredItem::defect_list)[std::size_t(copy)], g.sectors_per_track, list);
        area.write(map.of(StoredItem::rw_channel)[std::size_t(copy)], rw_channel_sectors, channel);
    }
    return image;
}

// The primary code's 61,440 bytes are 120 sectors of 512, the count in the factory EEPROM. Overlay
// 1 fills its 64 sectors, while overlay 2 takes 56 and the configuration 32.
std::vector<SampleFile> sample_files()
{
    return {
        {"EEPR8053.XXX", sample_eeprom_file()},
        {"CONF8053.XXX", code_image("KORVA CONFIGURATION 8053 REV B", 16384, 0x434F4E46)},
        {"KORVA.XXX", code_image("KORVA PRIMARY CODE REV B", 61440, 0x4B4F5230)},
        {"KORVA1.XXX", code_image("KORVA PRIMARY OVERLAY 1 REV B", 32768, 0x4B4F5231)},
        {"KORVA2.XXX", code_image("KORVA PRIMARY OVERLAY 2 REV B", 28672, 0x4B4F5232)},
        {"RWCH8053.XXX", rw_channel_area(false)},
    };
}

}  // namespace bench
