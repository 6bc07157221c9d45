// The drive's manufacture data (the serial number and test records) on
// their reserved-area track: saved to a file before the reserved areas are
// formatted and written back afterwards.
//
// MANUFACT.DL: the 64 KB buffer holding the track, zero-filled past the
// track's data, without its last byte: 65,535 bytes, no header.  The data
// carry the drive's serial number: the text that follows "SERIAL " in the
// track's first sector.
#pragma once

#include <cstdint>

#include "parameters/parameters.h"
#include "run_files/save_file.h"

extern char manufacturefilename[PARAMETER_FIELD_SIZE];  // "MANUFACT.DL" at start; the name the prompts read
extern uint8_t save_mandata_flag;                       // 1 once the manufacture data were saved in this run
// The drive's serial number as its manufacture track gave it; empty while
// unknown (not read yet, or a blank track).
extern char drive_serial_number[SERIAL_NUMBER_SIZE];
extern uint8_t drive_serial_read;  // 1 once the track has been read for it

// drive_serial_number from the track, read into buffer A (buffer B stays
// selected), once a run: a track read back blank, or a read that fails,
// leaves it unknown.
void read_drive_serial_number();

// The serial number the manufacture data in `data` (a track image) carry;
// false when they carry none.
bool serial_number_in(const uint8_t* data, char* serial);
// The same for the manufacture data file NAME.
bool file_serial_number(const char* name, char* serial);

// Asks whether to save, and for the name; a failed read offers exit, a retry
// and (after an error) going on without the file.
void save_manufacture_data();
// Uses the saved file's name, or asks for one (an empty line writes
// nothing).  Formats the track and writes the file to it; a format or write
// that fails sets reload_flag and returns.  A file of only zeros, or one of
// another drive's serial number, is written only when the operator says so.
void write_manufacture_data();
