// Screen services over the BIOS video functions, and the utility's
// formatted console output.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "console/console.h"

uint8_t normal_attribute = 0x07;
uint8_t highlight_attribute = 0x70;
uint8_t screenchar = 0;
uint8_t attribute = 0;

void putcur(uint8_t page, uint8_t row, uint8_t col) { bios_set_cursor(page, row, col); }

// A scroll count of 0 makes the BIOS clear the window instead of scrolling it; the corners 0,0 and
// 24,79 span an 80 by 25 screen.
void blank_screen() { bios_scroll_up(0, normal_attribute, 0, 0, 24, 79); }

// Leaves the cursor at column 0 of the blanked row, where draw_buffer_screen goes on to print its
// help text.
void blank_line(uint8_t page, uint8_t row)
{
    putcur(page, row, 0);
    bios_write_char_attr(page, ' ', normal_attribute, 80);
    putcur(page, row, 0);
}

void displaypage(uint8_t page) { bios_set_display_page(page); }

void myputch(uint8_t page, uint8_t ch) { bios_teletype(page, ch); }

void read_screen_char(uint8_t page) { bios_read_char_attr(page, &screenchar, &attribute); }

int con_printf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    const char* text = small;
    std::vector<char> large;
    // n leaves out the terminating zero: 511 characters fit in small, while 512 do not and are
    // formatted again into 513 bytes.
    if (std::size_t(n) >= sizeof small) {
        large.resize(std::size_t(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    for (int i = 0; i < n; ++i)
        dos_console_write(text[i]);
    return n;
}

void con_puts(const char* text)
{
    while (*text)
        dos_console_write(*text++);
    dos_console_write('\n');
}
