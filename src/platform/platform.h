// The one layer through which the utility reaches the PC, DOS and the BIOS.
// Everything above this header is written as for a real-mode DOS program;
// what sits beneath (the virtual bench, or real hardware) is invisible to it.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- ISA port I/O ---------------------------------------------------------
// A read returns the register's value at this moment; writes take effect in
// program order.  Both are points at which pending interrupts may be taken.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// A loop that only watches a counter the tick handler writes calls this once
// per pass, so that interrupts can be taken while it waits.
void platform_poll();

// ---- Interrupt vectors (DOS services 35h and 25h) ----------------------------
using interrupt_handler = void (*)();
interrupt_handler dos_get_vector(uint8_t vector);
void dos_set_vector(uint8_t vector, interrupt_handler handler);

// BIOS data area tick count, 0040:006Ch (32 bits, low word first in memory).
uint32_t bios_tick_count();

// ---- Memory the adapter reaches by 24-bit DMA addresses ----------------------
// Storage inside the program's own image: handed out in order at start-up,
// never released.  Null when the image has no more room.
void* dma_static_storage(uint32_t bytes);
// DOS memory block allocation (service 48h) in paragraphs of 16 bytes.
// 0 and *block set on success, otherwise the DOS error code.
int dos_allocate(uint32_t paragraphs, void** block);
int dos_free(void* block);
// segment * 16 + offset of any byte of the storage above.
uint32_t physical_address(const volatile void* p);

// ---- Program segment prefix -------------------------------------------------
// Offset 80h of the PSP: length byte, the tail as typed, then a CR (128 bytes).
uint8_t* psp_command_tail();

// ---- BIOS video (INT 10h) ---------------------------------------------------
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col);    // 02h
void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* col);  // 03h
void bios_set_display_page(uint8_t page);                        // 05h
uint8_t bios_display_page();                                     // 0Fh
// 06h on the active page: lines 0 clears the window.
void bios_scroll_up(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
void bios_read_char_attr(uint8_t page, uint8_t* ch, uint8_t* attribute);  // 08h
void bios_write_char_attr(uint8_t page, uint8_t ch, uint8_t attribute,
                          uint16_t count);     // 09h
void bios_teletype(uint8_t page, uint8_t ch);  // 0Eh

// ---- DOS console output -----------------------------------------------------
// One character of formatted output to standard output (the console): '\n'
// goes to the screen as CR LF, a tab moves to the next multiple of eight.
void dos_console_write(char ch);

// ---- BIOS keyboard (INT 16h) ------------------------------------------------
uint16_t bios_read_key();  // 00h: waits; character low byte, scan code high
bool bios_key_waiting();   // 01h: true when a key waits; it stays in the buffer

// ---- DOS console input ------------------------------------------------------
// One key without echo (service 07h semantics plus Ctrl-C checking as DOS
// does): an extended key comes as 0 and then its scan code on the next call.
int dos_read_char();

// ---- Files ------------------------------------------------------------------
// By name in the current directory.  Mode "rb"/"wb" is untranslated; "w"
// opens a text file whose line feeds are written as CR LF.  Null on failure.
std::FILE* dos_fopen(const char* name, const char* mode);
// 0, or EOF when it could not be closed; a file written is committed to
// the disk (service 68h) before it is closed.
int dos_fclose(std::FILE* stream);
// Handle forms (services 3Dh, 3Fh, 3Eh): -1 on failure.
int dos_open_read(const char* name);
int dos_read(int handle, void* buffer, unsigned bytes);  // bytes read or -1
int dos_close(int handle);                               // 0 or -1
// Rename (service 56h; an existing file of the new name is replaced), its
// folder committed before and after so that a rename reported is on the
// disk, and delete (service 41h): 0, or -1 on failure.
int dos_rename(const char* from, const char* to);
int dos_delete(const char* name);
// The name's canonical form (service 60h): drive, root and every folder
// spelled out, upper case (C:\SAVE\MANUFACT.DL), so that two spellings of
// one file compare equal.  0, or -1 for a name no file can have.
int dos_truename(const char* name, char* out, unsigned size);
// The date and time of the file's last write (service 5700h), in the DOS
// packing: date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 |
// minute << 5 | second / 2.  0, or -1 on failure.
int dos_get_file_time(int handle, uint16_t* date, uint16_t* time);

// ---- Program exit -----------------------------------------------------------
// Ends the program with that status; open files are flushed and closed.
[[noreturn]] void dos_exit(int status);
