// Saving the drive's defect list to a file before the reserved areas are
// formatted: in the family's own format from READ DEFECT DATA, or, when
// that read fails, as an image of the defect-list track that its three
// stored copies agree on.  The outcome is left in save_dlist_flag (its
// states are named with it, in parameters.h).
//
// SAVELIST.KRV: the data READ DEFECT DATA returned, unchanged: byte 0, byte 1
// (the drive's list bits and format), the list length L (2 bytes, most
// significant first), L bytes of descriptors; L + 4 bytes in all.
// SAVELIST.TRK: the 64 KB buffer holding copy 1 of the track, zero-filled
// past the track's data, without its last byte: 65,535 bytes.
#pragma once

#include <cstdint>

#include "run_files/save_file.h"  // TRACK_FILE_BYTES

// The longest list length L whose file length L + 4 fits 16 bits.
constexpr uint16_t LONGEST_DEFECT_LIST = 0xFFFB;

// READ DEFECT DATA byte 2: the primary and grown lists, in format 110b.
constexpr uint8_t KORVA_LISTS = 0x1E;

// READ DEFECT DATA for the korva-format lists into the buffer, zero-filled
// first, by the repeat-once rule (ISSUE_DONE, ISSUE_TIMEOUT, ISSUE_ERROR);
// buffer B is selected again afterwards.
int read_korva_lists(int8_t buf);

void save_dlist_krv();
// Entered with save_dlist_flag at DLIST_TRACK_ASKED, after ROM-level access.
void save_dlist_trk();
