/*
 * Builds the factory contents of the EEPROM and reads the reserved-area map back out of them. Both
 * directions use the same address table and the same step of two bytes per copy, so what factory()
 * writes map() finds again. The tables are indexed by position in stored_items, which matches the
 * StoredItem values that ReservedAreaMap::of uses as an index.
 */
#include "bench/drive/eeprom.h"

#include <cstring>

#include "bench/drive/pattern.h"

namespace bench {

namespace {

// One entry per stored item, in the order of stored_items; a swapped pair would send one item's
// addresses to another.
constexpr std::array<std::uint16_t, stored_items.size()> map_addresses{
    eeprom_address::primary_map,    eeprom_address::overlay1_map,      eeprom_address::overlay2_map,
    eeprom_address::overlay3_map,   eeprom_address::configuration_map, eeprom_address::defect_list_map,
    eeprom_address::rw_channel_map,
};

// Copy 1 on cylinders 0-1, copy 2 on 2-3, copy 3 on 5-6; on each pair the
// primary code takes heads 0-1 of the first cylinder (two tracks), the other
// items a track each.  The manufacture data sit alone on cylinder 4.
constexpr std::array<std::uint8_t, 3> copy_base_cylinder{0, 2, 5};
// The cylinder here is relative and is added to the base of the copy: overlay 3 in copy 3 lands on
// cylinder 5 + 1 = 6, head 0.
constexpr std::array<TrackAddress, stored_items.size()> item_offset{{
    {0, 0},  // primary code
    {0, 2},  // overlay 1
    {0, 3},  // overlay 2
    {1, 0},  // overlay 3
    {1, 1},  // configuration
    {1, 2},  // defect list
    {1, 3},  // read/write channel
}};
constexpr TrackAddress factory_manufacture_track{4, 0};

// A primary copy of 120 sectors (two tracks), overlay and configuration
// copies of 64 (one track).
constexpr std::uint8_t factory_primary_sectors_less_2 = 0x76;
// 3Eh is 62, and 62 + 2 = 64 sectors; likewise 76h is 118 and gives 120.
constexpr std::uint8_t factory_overlay_sectors_less_2 = 0x3E;

constexpr char factory_id[] = "KORVA8053 REV A ";
// The upper kilobyte is unused and left erased.
constexpr std::uint16_t erased_from = 0x0400;

}  // namespace

const char* stored_item_name(StoredItem item)
{
    switch (item) {
    case StoredItem::primary: return "primary code";
    case StoredItem::overlay1: return "overlay 1";
    case StoredItem::overlay2: return "overlay 2";
    case StoredItem::overlay3: return "overlay 3";
    case StoredItem::configuration: return "configuration";
    case StoredItem::defect_list: return "defect list";
    case StoredItem::rw_channel: return "read/write channel";
    }
    return "?";
}

// The sum is made in int, so a stored FFh gives 257 sectors and does not wrap. The default case
// covers the three overlays and the configuration.
int ReservedAreaMap::copy_sectors(StoredItem item, const Geometry& geometry) const
{
    switch (item) {
    case StoredItem::primary: return primary_sectors_less_2 + 2;
    case StoredItem::defect_list: return geometry.sectors_per_track;
    case StoredItem::rw_channel: return rw_channel_sectors;
    default: return overlay_sectors_less_2 + 2;
    }
}

// The pattern goes in first and the meaningful bytes are laid over it, so the fills must stay
// ahead of the fixed fields. The seed is constant.
Eeprom Eeprom::factory(SpinUp spin_up)
{
    Eeprom e;
    Pattern pattern(0x4B565231);
    for (std::size_t a = 0; a < erased_from; ++a)
        e.bytes[a] = pattern.next();
    for (std::size_t a = erased_from; a < size_bytes; ++a)
        e.bytes[a] = 0xFF;
    // The length leaves out the string's closing zero, so the byte after the text keeps its
    // pattern value.
    std::memcpy(e.bytes.data(), factory_id, sizeof factory_id - 1);

    e.bytes[eeprom_address::spin_up] = std::uint8_t(spin_up);
    e.bytes[eeprom_address::sectors_per_track] = std::uint8_t(korva_geometry.sectors_per_track);
    e.bytes[eeprom_address::primary_sectors] = factory_primary_sectors_less_2;
    e.bytes[eeprom_address::overlay_sectors] = factory_overlay_sectors_less_2;
    for (std::size_t item = 0; item < stored_items.size(); ++item)
        for (std::size_t copy = 0; copy < 3; ++copy) {
            // Overlay 1, copy 2: 01D3h + 2 = 01D5h receives cylinder 2 + 0 = 2, and 01D6h receives
            // head 2.
            const std::uint16_t at = std::uint16_t(map_addresses[item] + 2 * copy);
            e.bytes[at] = std::uint8_t(copy_base_cylinder[copy] + item_offset[item].cylinder);
            e.bytes[at + 1u] = item_offset[item].head;
        }
    e.bytes[eeprom_address::manufacture_data_map] = factory_manufacture_track.cylinder;
    e.bytes[eeprom_address::manufacture_data_map + 1u] = factory_manufacture_track.head;
    return e;
}

// The map holds the bytes as they stand in the chip, with no range check, so an address changed by
// WRITE EEPROM shows up here unaltered.
ReservedAreaMap Eeprom::map() const
{
    ReservedAreaMap m;
    for (std::size_t item = 0; item < stored_items.size(); ++item)
        for (std::size_t copy = 0; copy < 3; ++copy) {
            const std::uint16_t at = std::uint16_t(map_addresses[item] + 2 * copy);
            m.copies[item][copy] = {bytes[at], bytes[at + 1u]};
        }
    m.manufacture_data = {bytes[eeprom_address::manufacture_data_map],
                          bytes[eeprom_address::manufacture_data_map + 1u]};
    m.sectors_per_track = bytes[eeprom_address::sectors_per_track];
    m.primary_sectors_less_2 = bytes[eeprom_address::primary_sectors];
    m.overlay_sectors_less_2 = bytes[eeprom_address::overlay_sectors];
    return m;
}

}  // namespace bench
