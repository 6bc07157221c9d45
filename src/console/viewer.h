// The buffer viewer: a full-screen hexadecimal and character dump of data
// buffer A or B, 20 lines of 16 bytes, with paging, line scrolling, a jump
// to an address and a switch of buffer.  The screen is its state: the
// address of the top line is read back from it whenever the view moves.
#pragma once

#include <cstdint>

extern int8_t bufferscreen;  // the display page the viewer uses, 0
extern uint16_t offset;      // where drawing starts; after a draw, the line after the last shown
extern int8_t row;           // where getxword reads an address from the screen
extern int8_t col;

// Shows buffer `buf` ('a' counts as 'A') from `address` until Escape, then
// clears the screen.  buffer is left at the last buffer shown.
int displaybuf(int8_t buf, uint16_t address);
void draw_buffer_screen();
void display_buffer();
// Four hexadecimal digits read back from the screen at (row, col) onwards.
uint16_t getxword(int8_t page);
void putxbyte(int8_t page, uint8_t mybyte);
void putxword(int8_t page, uint16_t myword);
