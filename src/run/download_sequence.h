// The sequence of Go, Virgin, Update and Config after the preparation: the
// adaptive-data check, the last chance to leave, the EEPROM update, the
// primary code downloaded and run, the code, configuration and read/write
// channel files downloaded, saved and verified, and the final spin-up mode.
// What runs is what the action left in the parameter fields.  Ends the
// program.
#pragma once

[[noreturn]] void download_sequence();

// Shared with the Restore action.
// The file named by overlayname written to the three read/write channel copies.
void write_read_write_copies();
