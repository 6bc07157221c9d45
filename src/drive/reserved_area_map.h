// The reserved-area map: where on the drive each stored item's three copies
// and the manufacture-data track lie, and the sector counts of those tracks,
// as the drive's EEPROM holds them.  Each cylinder and head byte goes
// unchanged into bytes 3 and 4 of READ/WRITE RESERVED SECTORS.  Read at the
// start of every action and again after an EEPROM update.
#pragma once

#include <cstdint>

extern uint8_t manufacture_data_cyl;   // 01CBh
extern uint8_t manufacture_data_head;  // 01CCh
// Copies 1-3 of each item, from 01CDh up, cylinder then head of each copy.
extern uint8_t primarycylcpy1, primarycylcpy2, primarycylcpy3;              // 01CDh, 01CFh, 01D1h
extern uint8_t primaryheadcpy1, primaryheadcpy2, primaryheadcpy3;           // 01CEh, 01D0h, 01D2h
extern uint8_t overlay1cylcpy1, overlay1cylcpy2, overlay1cylcpy3;           // 01D3h, 01D5h, 01D7h
extern uint8_t overlay1headcpy1, overlay1headcpy2, overlay1headcpy3;        // 01D4h, 01D6h, 01D8h
extern uint8_t overlay2cylcpy1, overlay2cylcpy2, overlay2cylcpy3;           // 01D9h, 01DBh, 01DDh
extern uint8_t overlay2headcpy1, overlay2headcpy2, overlay2headcpy3;        // 01DAh, 01DCh, 01DEh
extern uint8_t overlay3cylcpy1, overlay3cylcpy2, overlay3cylcpy3;           // 01DFh, 01E1h, 01E3h
extern uint8_t overlay3headcpy1, overlay3headcpy2, overlay3headcpy3;        // 01E0h, 01E2h, 01E4h
extern uint8_t configcylcpy1, configcylcpy2, configcylcpy3;                 // 01E5h, 01E7h, 01E9h
extern uint8_t configheadcpy1, configheadcpy2, configheadcpy3;              // 01E6h, 01E8h, 01EAh
extern uint8_t defectlistcylcpy1, defectlistcylcpy2, defectlistcylcpy3;     // 01EBh, 01EDh, 01EFh
extern uint8_t defectlistheadcpy1, defectlistheadcpy2, defectlistheadcpy3;  // 01ECh, 01EEh, 01F0h
extern uint8_t rwchancylcpy1, rwchancylcpy2, rwchancylcpy3;                 // 0090h, 0092h, 0094h
extern uint8_t rwchanheadcpy1, rwchanheadcpy2, rwchanheadcpy3;              // 0091h, 0093h, 0095h

// Sector counts, each 1-128 once the map has been read (a copy or track of
// them fits one 64 KB buffer).
extern uint8_t reserved_area_sectors_per_track;  // 0051h as read: defect-list and manufacture-data tracks
extern uint8_t number_of_primarycode_sectors;    // 0056h + 2: one stored copy of the primary code
extern uint8_t number_of_overlaycode_sectors;    // 0057h + 2: one copy of an overlay or the configuration

// The most sectors one transfer may move: a whole buffer.
constexpr unsigned MAX_BUFFER_SECTORS = 128;

// Reads the map with its eight headings; ends the program when a read
// fails or a sector count is 0 or over MAX_BUFFER_SECTORS.
void read_reserved_area_map();
