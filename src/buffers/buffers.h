// The two 64 KB data buffers A and B that every transfer to and from the
// drive passes through: selection by identifier, clearing, comparison,
// single bytes and loading a file.  Offsets are 16-bit: an offset plus a
// length that passes FFFFh continues at offset 0 of the same buffer.
#pragma once

#include <cstdint>

constexpr uint32_t BUFFER_BYTES = 0x10000;
// A count of this value means the whole 65 536 bytes.
constexpr uint16_t WHOLE_BUFFER = 0xFFFF;

// ---- The buffers -----------------------------------------------------------------
// Both lie in the one DMA-reachable block initAHA allocates and clears.
extern uint8_t* bufa;  // buffer A: the block's first 64 KB
extern uint8_t* bufb;  // buffer B: the 64 KB directly after A
// The first byte of the buffer an identifier names: exactly 'B' is buffer
// B, every other identifier buffer A.
uint8_t* buffer_of(int8_t buf);
// The buffer a CCB is loaded with, and the one the viewer shows last: 'B'
// buffer B, any other buffer A; 'D' doubles the length.
extern int8_t buffer;

// ---- Comparison ------------------------------------------------------------------
extern uint16_t startaddress;    // offset of the first difference of the last compbuf that found one
extern uint16_t compare_length;  // bytes compare_data compares; FFFFh = 65 536
extern uint8_t* bufa_ptr;        // where compare_data starts in buffer A
extern uint8_t* bufb_ptr;        // where compare_data starts in buffer B

// ---- Fill ------------------------------------------------------------------------
extern uint16_t num_bytes;       // bytes fill_1 stores; FFFFh = 65 536
extern const uint8_t* data_ptr;  // the byte fill_1 repeats
extern uint8_t* buf_ptr;         // where fill_1 starts

// ---- The last load_buffer_file -----------------------------------------------------
extern uint32_t loaded_bytes;     // bytes it read into the buffer, 0-65 536
extern uint8_t load_file_longer;  // 1 when the file held more than the length asked for

// Fills the whole buffer with 00h; 'b' counts as 'B'.  Returns 0.
int clear_buffer(int8_t buf);
uint16_t get_miscompare_addr();
// 0 when A and B are equal over `length` bytes from `comparestart` (FFFFh =
// 65 536; 0 compares nothing and is equal), FFh when they differ, with
// startaddress set to the first difference.
uint8_t compbuf(uint16_t comparestart, uint16_t length);
// Exactly 'B' is buffer B here; every other identifier is buffer A.
uint8_t getbyte(int8_t buf, uint16_t address);
void putbyte(int8_t buf, uint16_t address, uint8_t value);
// Reads the file's first `readlength` bytes (FFFFh: up to 65 536) into the
// buffer from offset `start`, wrapping within it; the rest of the buffer
// keeps what it held.  0 on success, -1 when the file cannot be opened, read
// or closed.
int load_buffer_file(const char* filename, int8_t buf, uint16_t start, uint16_t readlength);
// Where a file is written before it takes its name: beside it, the same
// name with the extension $$$.  False when the name does not fit
// TEMPORARY_NAME_SIZE bytes.
constexpr unsigned TEMPORARY_NAME_SIZE = 128;
bool temporary_name_of(const char* filename, char* temp);
// Where the extension of the last name of a path begins (its dot), or null:
// a dot in a folder's name is no extension.
char* extension_dot(char* path);
// Outcomes of writing a file.
constexpr int FILE_WRITTEN = 0;
constexpr int FILE_CANT_OPEN = 1;   // the temporary file cannot be created
constexpr int FILE_CANT_WRITE = 2;  // fewer bytes stored than asked (a full disk), or it cannot take its name
// Writes `length` bytes from `data` to the temporary name of `filename`,
// which it leaves in `temp` for the caller to rename; on failure nothing is
// left behind.
int write_temporary_file(const char* filename, const uint8_t* data, uint32_t length, char* temp);

void fill_1();
uint8_t compare_data();
