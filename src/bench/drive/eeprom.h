// The drive's serial EEPROM: 2,048 bytes at 0000h-07FFh, read and written a
// byte at a time.
//
//   Eeprom::factory(spin_up)     the contents a drive leaves the factory with
//   holds(addr)                  the address lies inside the chip
//   read(addr) / write(addr, v)  one byte
//   map()                        the reserved-area map, as the firmware reads it
//
// Fixed addresses, read there by the drive's firmware and by the utility:
//   0041h        spin-up byte: 00h spin up at power-up; 04h (customer) the
//                ROM code leaves the spindle stopped
//   0051h        sectors per reserved-area track
//   0056h/0057h  sectors of one primary copy / one overlay or configuration
//                copy, less 2
//   0090h-0095h  read/write channel area: cylinder and head of copies 1-3
//   01CBh-01CCh  the manufacture-data track: cylinder, head
//   01CDh-01F0h  primary code, overlays 1-3, configuration, defect list: six
//                bytes each, cylinder and head of copies 1-3
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bench/drive/reserved_area.h"

namespace bench {

namespace eeprom_address {
constexpr std::uint16_t spin_up = 0x0041;
constexpr std::uint16_t sectors_per_track = 0x0051;
constexpr std::uint16_t primary_sectors = 0x0056;
constexpr std::uint16_t overlay_sectors = 0x0057;
constexpr std::uint16_t rw_channel_map = 0x0090;
constexpr std::uint16_t manufacture_data_map = 0x01CB;
constexpr std::uint16_t primary_map = 0x01CD;
constexpr std::uint16_t overlay1_map = 0x01D3;
constexpr std::uint16_t overlay2_map = 0x01D9;
constexpr std::uint16_t overlay3_map = 0x01DF;
constexpr std::uint16_t configuration_map = 0x01E5;
constexpr std::uint16_t defect_list_map = 0x01EB;
}  // namespace eeprom_address

enum class SpinUp : std::uint8_t { manufacture = 0x00, customer = 0x04 };

// The items the reserved area keeps in three copies.
enum class StoredItem { primary, overlay1, overlay2, overlay3, configuration, defect_list, rw_channel };
constexpr std::array<StoredItem, 7> stored_items{
    StoredItem::primary,       StoredItem::overlay1,    StoredItem::overlay2,  StoredItem::overlay3,
    StoredItem::configuration, StoredItem::defect_list, StoredItem::rw_channel};
const char* stored_item_name(StoredItem item);

// Sectors of the read/write channel area (2,048 bytes).
constexpr int rw_channel_sectors = 4;

struct ReservedAreaMap {
    TrackAddress manufacture_data;
    std::array<std::array<TrackAddress, 3>, stored_items.size()> copies{};
    std::uint8_t sectors_per_track = 0;
    std::uint8_t primary_sectors_less_2 = 0;
    std::uint8_t overlay_sectors_less_2 = 0;

    const std::array<TrackAddress, 3>& of(StoredItem item) const { return copies[std::size_t(item)]; }
    // Sectors of one copy, as the firmware stores and compares it: the code
    // counts from the EEPROM, a whole physical track for the defect list.
    int copy_sectors(StoredItem item, const Geometry& geometry) const;
};

class Eeprom {
public:
    static constexpr std::size_t size_bytes = 2048;

    static Eeprom factory(SpinUp spin_up);

    static bool holds(std::uint32_t address) { return address < size_bytes; }
    std::uint8_t read(std::uint16_t address) const { return bytes[address]; }
    void write(std::uint16_t address, std::uint8_t value) { bytes[address] = value; }
    ReservedAreaMap map() const;

    std::array<std::uint8_t, size_bytes> bytes{};
};

}  // namespace bench
