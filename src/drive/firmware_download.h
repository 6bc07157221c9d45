// Putting firmware on the drive with WRITE BUFFER: a primary code file the
// drive runs from RAM at once, and code files it stores in its reserved
// area.  Code files are opaque images of up to 65 536 bytes.
#pragma once

#include <cstdint>

extern const char* primaryname;  // the file download_and_execute_primary sends
extern const char* overlayname;  // the file download_and_save_code (or the read/write channel write) sends

// Each returns only on success; every failure it does not recover from
// ends the program.
void download_and_execute_primary();
// Sends overlayname with WRITE BUFFER wrbuffer_mode, wrbuffer_id and the
// length in wrbuffer_msb/nsb/lsb; offers to try again after a failure.
void download_and_save_code();

// Loads the file as the downloads do, and ends the program with the
// download's own can't-load message when it cannot be sent: the checks made
// before the drive is changed.
void check_primary_file(const char* name);
void check_code_file(const char* name);

// The primary-missing exit: the message, a key, the end of the program.
[[noreturn]] void primary_missing_exit();
