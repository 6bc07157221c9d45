// Keyboard services: the BIOS key read and the utility's console reads.
#include "console/console.h"

uint8_t inkey_low = 0;
uint8_t inkey_hi = 0;
uint8_t extended_scan = 0;
int8_t inbyte = 0;

uint16_t readkey()
{
    const uint16_t key = bios_read_key();
    inkey_low = uint8_t(key);
    inkey_hi = uint8_t(key >> 8);
    return key;
}

int get_key()
{
    const int ch = dos_read_char();
    extended_scan = ch == 0 ? uint8_t(dos_read_char()) : 0;
    return ch;
}

int get_key_echo()
{
    const int ch = get_key();
    if (ch != 0)
        dos_console_write(char(ch));
    return ch;
}

bool key_waiting() { return bios_key_waiting(); }

int get_line(char* line, int size)
{
    int length = 0;
    for (;;) {
        const int ch = get_key();
        if (ch == 0)
            continue;  // an extended key has no place in a line
        // Enter returns the cursor to the start of the row, as DOS's line
        // input does: a line feed here would scroll a full screen.
        if (ch == '\r') {
            dos_console_write('\r');
            break;
        }
        if (ch == '\b') {
            if (length > 0) {
                --length;
                dos_console_write('\b');
                dos_console_write(' ');
                dos_console_write('\b');
            }
            continue;
        }
        if (uint8_t(ch) < 0x20)
            continue;
        // A line is kept to what its field holds; further keys are not taken.
        if (length < size - 1) {
            line[length++] = char(ch);
            dos_console_write(char(ch));
        }
    }
    if (size > 0)
        line[length] = '\0';
    return length;
}

int get_line_and_line_feed(char* line, int size)
{
    const int length = get_line(line, size);
    dos_console_write('\n');
    return length;
}
