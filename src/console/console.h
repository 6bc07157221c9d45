// Console, keyboard and timer services of the utility.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// ---- Counters written by the tick handler ------------------------------------
extern volatile uint8_t tickcount;        // ticks within the current second count, 0-17
extern volatile uint16_t timercount;      // +1 every 18 ticks (about 0.99 s)
extern volatile uint16_t totaltickcount;  // ticks since last cleared

// ---- Vectors saved by the tick service ---------------------------------------
extern interrupt_handler SAVED_1C_VECTOR;
extern interrupt_handler SAVED_1B_VECTOR;
extern interrupt_handler SAVED_23H_VECTOR;

// ---- Screen and keyboard state -----------------------------------------------
extern uint8_t normal_attribute;     // attribute used for blanking (07h)
extern uint8_t highlight_attribute;  // 70h
extern uint8_t screenchar;           // character read back by read_screen_char
extern uint8_t attribute;            // its attribute
extern uint8_t inkey_low;            // character code of the last readkey
extern uint8_t inkey_hi;             // scan code of the last readkey
// The second code of the last key get_key or get_key_echo read when that key
// was an extended one (arrows, Home, function keys, PAGE-UP 49h, PAGE-DOWN
// 51h; Ctrl-Break's is 0); 0 after any other key.
extern uint8_t extended_scan;
// The last key read from the keyboard; every prompt of the utility shares it.
extern int8_t inbyte;

// ---- Key codes the utility tests -------------------------------------------
constexpr int ESCAPE = 0x1B;            // character code of the escape key
constexpr uint8_t SCAN_PAGE_UP = 0x49;  // extended_scan of PAGE-UP
constexpr uint8_t SCAN_PAGE_DOWN = 0x51;
constexpr uint8_t SCAN_UP = 0x48;  // the arrow keys
constexpr uint8_t SCAN_DOWN = 0x50;

void set_up_timer();
void restore_int_1C();
void delaysec(uint16_t secs);

void putcur(uint8_t page, uint8_t row, uint8_t col);
void blank_screen();
void blank_line(uint8_t page, uint8_t row);
void displaypage(uint8_t page);
void myputch(uint8_t page, uint8_t ch);
void read_screen_char(uint8_t page);
uint16_t readkey();

// ---- The utility's console I/O ------------------------------------------------
// Formatted output to the console, as printf to standard output.
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A string and a line feed, as puts.
void con_puts(const char* text);
// One key without echo, as getch, but an extended key is read whole: both of
// its codes are taken, the call returns 0 and its scan code is left in
// extended_scan.  So no scan code is ever read as a key of its own.
int get_key();
// One key with echo, as getche; an extended key as for get_key, nothing echoed.
int get_key_echo();
// True while a key waits, as kbhit.
bool key_waiting();
// An echoed line, as gets, kept to size - 1 characters and a terminating
// zero; backspace edits, Enter ends.  Returns the length.
int get_line(char* line, int size);
// The same, and then a line feed: for a name asked amid running output, so
// that what follows starts on a row of its own instead of over the prompt.
// Screens that are redrawn in place (the menu, the viewer) use get_line.
int get_line_and_line_feed(char* line, int size);
