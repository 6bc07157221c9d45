#include "drive/reserved_area_map.h"

#include "console/console.h"
#include "drive/eeprom_access.h"
#include "hostadapter/exit.h"

// These start at zero, and nothing marks a zero as not yet read, so the map has to be read before
// any of them is used.
uint8_t manufacture_data_cyl = 0, manufacture_data_head = 0;
uint8_t primarycylcpy1 = 0, primarycylcpy2 = 0, primarycylcpy3 = 0;
uint8_t primaryheadcpy1 = 0, primaryheadcpy2 = 0, primaryheadcpy3 = 0;
uint8_t overlay1cylcpy1 = 0, overlay1cylcpy2 = 0, overlay1cylcpy3 = 0;
uint8_t overlay1headcpy1 = 0, overlay1headcpy2 = 0, overlay1headcpy3 = 0;
uint8_t overlay2cylcpy1 = 0, overlay2cylcpy2 = 0, overlay2cylcpy3 = 0;
uint8_t overlay2headcpy1 = 0, overlay2headcpy2 = 0, overlay2headcpy3 = 0;
uint8_t overlay3cylcpy1 = 0, overlay3cylcpy2 = 0, overlay3cylcpy3 = 0;
uint8_t overlay3headcpy1 = 0, overlay3headcpy2 = 0, overlay3headcpy3 = 0;
uint8_t configcylcpy1 = 0, configcylcpy2 = 0, configcylcpy3 = 0;
uint8_t configheadcpy1 = 0, configheadcpy2 = 0, configheadcpy3 = 0;
uint8_t defectlistcylcpy1 = 0, defectlistcylcpy2 = 0, defectlistcylcpy3 = 0;
uint8_t defectlistheadcpy1 = 0, defectlistheadcpy2 = 0, defectlistheadcpy3 = 0;
uint8_t rwchancylcpy1 = 0, rwchancylcpy2 = 0, rwchancylcpy3 = 0;
uint8_t rwchanheadcpy1 = 0, rwchanheadcpy2 = 0, rwchanheadcpy3 = 0;
uint8_t reserved_area_sectors_per_track = 0;
uint8_t number_of_primarycode_sectors = 0;
uint8_t number_of_overlaycode_sectors = 0;

namespace {

constexpr uint16_t SECTORS_PER_TRACK_ADDRESS = 0x0051;
constexpr uint16_t PRIMARY_SECTORS_ADDRESS = 0x0056;
constexpr uint16_t OVERLAY_SECTORS_ADDRESS = 0x0057;
// The code counts are kept less 2 in the EEPROM.
constexpr uint8_t CODE_SECTORS_KEPT_LESS = 2;

// One three-copy item: its heading, the address of copy 1's cylinder, and
// where its six values go.
struct map_item {
    const char* heading;
    // Copy c, counted from 0, has its cylinder at address + 2c and its head one byte above. For
    // 01CDh, c = 2 gives 01D1h and 01D2h.
    uint16_t address;
    // Null pointers mark the item kept on a single track, whose two bytes go to the
    // manufacture_data variables. Otherwise all six pointers must be set, in copy order.
    uint8_t* cylinders[3];
    uint8_t* heads[3];
    // Changes only the order of the reads; addresses and targets are the same either way.
    bool copy_by_copy = false;  // cylinder and head of each copy in turn, not all cylinders first
};

// The rows are read in this order, which is not address order. Another three-copy item needs a row
// here and six variables, with no change to the loop.
const map_item map_items[] = {
    {"Reading EEPROM Defect list head and cylinder locations:\n",
     0x01EB,
     {&defectlistcylcpy1, &defectlistcylcpy2, &defectlistcylcpy3},
     {&defectlistheadcpy1, &defectlistheadcpy2, &defectlistheadcpy3}},
    {"Reading EEPROM Manufacturing data head and cylinder locations:\n", 0x01CB, {}, {}},
    {"Reading EEPROM Configuration head and cylinder locations:\n",
     0x01E5,
     {&configcylcpy1, &configcylcpy2, &configcylcpy3},
     {&configheadcpy1, &configheadcpy2, &configheadcpy3}},
    {"Reading EEPROM Primary data head and cylinder locations:\n",
     0x01CD,
     {&primarycylcpy1, &primarycylcpy2, &primarycylcpy3},
     {&primaryheadcpy1, &primaryheadcpy2, &primaryheadcpy3}},
    {"Reading EEPROM Overlay 1 head and cylinder locations:\n",
     0x01D3,
     {&overlay1cylcpy1, &overlay1cylcpy2, &overlay1cylcpy3},
     {&overlay1headcpy1, &overlay1headcpy2, &overlay1headcpy3}},
    {"Reading EEPROM Overlay 2 head and cylinder locations:\n",
     0x01D9,
     {&overlay2cylcpy1, &overlay2cylcpy2, &overlay2cylcpy3},
     {&overlay2headcpy1, &overlay2headcpy2, &overlay2headcpy3}},
    {"Reading EEPROM Overlay 3 head and cylinder locations:\n",
     0x01DF,
     {&overlay3cylcpy1, &overlay3cylcpy2, &overlay3cylcpy3},
     {&overlay3headcpy1, &overlay3headcpy2, &overlay3headcpy3}},
    {"Reading EEPROM Read Write head and cylinder locations:\n",
     0x0090,
     {&rwchancylcpy1, &rwchancylcpy2, &rwchancylcpy3},
     {&rwchanheadcpy1, &rwchanheadcpy2, &rwchanheadcpy3},
     true},
};

// A count the transfers cannot use ends the run before any of them.
void check_sector_count(uint16_t address, uint8_t sectors)
{
    // Both bounds are allowed: 1 and 128 pass, 0 and 129 do not. The message shows the count as
    // the transfers would use it, so a code count stored as 7Fh is reported as 129.
    if (sectors >= 1 && sectors <= MAX_BUFFER_SECTORS)
        return;
    con_printf("\nSector count %u from EEPROM address %04Xh is outside 1 to %u: exiting QUORVEX\n", unsigned(sectors),
               unsigned(address), MAX_BUFFER_SECTORS);
    exitroutine();
}

}  // namespace

void read_reserved_area_map()
{
    for (const map_item& item : map_items) {
        con_printf("%s", item.heading);
        // This must come before the copy loops, which write through the pointers without testing
        // them.
        if (item.cylinders[0] == nullptr) {
            manufacture_data_cyl = read_eeprom_byte_twice(item.address);
            manufacture_data_head = read_eeprom_byte_twice(uint16_t(item.address + 1));
            continue;
        }
        if (!item.copy_by_copy) {
            // Cylinders first, then heads: from 01EBh the reads go to 01EBh, 01EDh, 01EFh, then
            // 01ECh, 01EEh, 01F0h.
            for (int copy = 0; copy < 3; ++copy)
                *item.cylinders[copy] = read_eeprom_byte_twice(uint16_t(item.address + 2 * copy));
            for (int copy = 0; copy < 3; ++copy)
                *item.heads[copy] = read_eeprom_byte_twice(uint16_t(item.address + 2 * copy + 1));
            continue;
        }
        // Here the addresses simply rise: 0090h, 0091h and so on to 0095h.
        for (int copy = 0; copy < 3; ++copy) {
            *item.cylinders[copy] = read_eeprom_byte_twice(uint16_t(item.address + 2 * copy));
            *item.heads[copy] = read_eeprom_byte_twice(uint16_t(item.address + 2 * copy + 1));
        }
    }
    reserved_area_sectors_per_track = read_eeprom_byte_twice(SECTORS_PER_TRACK_ADDRESS);
    // A stored 06h stands for 8 sectors, and 7Eh gives 128, the largest count accepted below.
    number_of_primarycode_sectors = uint8_t(read_eeprom_byte_twice(PRIMARY_SECTORS_ADDRESS) + CODE_SECTORS_KEPT_LESS);
    number_of_overlaycode_sectors = uint8_t(read_eeprom_byte_twice(OVERLAY_SECTORS_ADDRESS) + CODE_SECTORS_KEPT_LESS);
    // The checks see the counts with the 2 already added. A count out of range ends the program
    // here, before the caller can start a transfer with it.
    check_sector_count(SECTORS_PER_TRACK_ADDRESS, reserved_area_sectors_per_track);
    check_sector_count(PRIMARY_SECTORS_ADDRESS, number_of_primarycode_sectors);
    check_sector_count(OVERLAY_SECTORS_ADDRESS, number_of_overlaycode_sectors);
}
