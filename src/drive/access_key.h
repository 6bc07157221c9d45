// The SECURITY ACCESS key: a setting, read from QUORVEX.KEY in the current
// directory (ten hex digits) when that file is there, else the drives'
// factory key.  A secret: never printed, traced, shown or written anywhere.
#pragma once

#include <cstdint>

constexpr int ACCESS_KEY_BYTES = 5;
extern const char ACCESS_KEY_FILE_NAME[];  // "QUORVEX.KEY"

extern uint8_t access_key[ACCESS_KEY_BYTES];  // the key SECURITY ACCESS sends

// Takes the key from the file when it exists, else keeps the default.  A
// file that is not ten hex digits (a line end may follow) ends the program
// with a message that names the file and not its contents.
void read_access_key();
// 1 and the key in `key` when `text` (of `length` bytes) holds ten hex
// digits and nothing else but blanks and line ends after them; 0 otherwise.
int parse_access_key(const char* text, int length, uint8_t* key);
