// The read/write channel parameters: a 2,048-byte area the drive keeps in
// three copies, written from a file, and saved to a file when it carries
// the adaptive data the drive learnt (the text "Adapted" at offset 7F5h).
#pragma once

#include <cstdint>

extern uint16_t rwch_length;        // bytes of a read/write channel file and area: 0800h
extern uint8_t save_adaptive_flag;  // 1 when the last check found adaptive data and saved it
extern uint8_t test;                // result of the check's last verification
extern const uint8_t* bufptr;       // the data the adaptive file is written from

// Writes the file named by overlayname to one copy with the 10-byte command
// in scsi_byte; `count` (1-3) only names the copy in the messages.  Ends
// the program on any failure.
void write_read_write_parameters(int8_t count);
// Reads and compares the three stored copies, again as long as the operator
// asks, and leaves buffer A selected at offset 0 (bufptr at its start).
// True when buffer A then holds a copy a comparison confirmed: when the
// copies disagree it may hold the odd one.
bool read_confirmed_read_write_copy();
// Verifies the three copies and, when a confirmed copy carries adaptive
// data, saves it to the file named at the prompt (rwconfigadaptivefilename).
// Copies that read back as zeros before a format, beside an adaptive file
// of line 5's name, offer that file instead; on 'Y' it is the one written
// back (save_adaptive_flag 1, nothing saved).
void check_adaptive_read_write_param();
// False when the file holds only zeros and the operator chose not to write
// it to the copies (a file that cannot be loaded is left to the write).
bool read_write_file_wanted(const char* name);
// Ends the program with the write's can't-load message (copy 1) when the
// file is not a read/write channel file: the check made before the drive is
// changed.
void check_read_write_file(const char* name);
