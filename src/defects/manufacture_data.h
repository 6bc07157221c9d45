// The drive's manufacture data (the serial number and test records) on
// their reserved-area track: saved to a file before the reserved areas are
// formatted and written back afterwards.
//
// MANUFACT.DL: the 64 KB buffer holding the track, zero-filled past the
// track's data, without its last byte: 65,535 bytes, no header.
#pragma once

#include <cstdint>

#include "run/control_file.h"

extern char manufacturefilename[PARAMETER_FIELD_SIZE];  // "MANUFACT.DL" at start; the name the prompts read
extern uint8_t save_mandata_flag;                       // 1 once the manufacture data were saved in this run

// Asks whether to save, and for the name; a failed read offers exit, a retry
// and (after an error) going on without the file.
void save_manufacture_data();
// Uses the saved file's name, or asks for one (an empty line writes
// nothing).  Formats the track and writes the file to it; a format or write
// that fails sets reload_flag and returns.  A file of only zeros is written
// only when the operator says so.
void write_manufacture_data();
