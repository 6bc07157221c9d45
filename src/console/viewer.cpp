#include "console/viewer.h"

#include <cstdio>

#include "buffers/buffers.h"
#include "console/console.h"

int8_t bufferscreen = 0;
uint16_t offset = 0;
int8_t row = 0;
int8_t col = 0;

namespace {

constexpr uint8_t FIRST_DUMP_ROW = 1;
constexpr uint8_t DUMP_ROWS = 20;
constexpr uint16_t LINE_BYTES = 0x10;
constexpr uint16_t SCREEN_BYTES = DUMP_ROWS * LINE_BYTES;  // 140h
constexpr uint8_t BLANK_DUMP_ROW = 21;
constexpr uint8_t HELP_ROW = 22;
constexpr uint8_t COMMAND_ROW = 23;
constexpr uint8_t COMMAND_COL = 9;
// The address line holds this many characters and its terminating zero.
constexpr int ADDRESS_FIELD_SIZE = 9;
// The search for the start of the number covers only the first six characters typed; the digits
// themselves may run on to the end of the field.
constexpr int ADDRESS_DIGITS_LOOKED_AT = 6;

const char HEX_DIGITS[] = "0123456789ABCDEF";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

uint8_t page() { return uint8_t(bufferscreen); }

// The byte `k` places after `offset`: the index wraps within the buffer, as
// the addresses on the screen do.
uint8_t byte_at(const uint8_t* base, uint16_t k) { return base[uint16_t(offset + k)]; }

void move_view(uint16_t top)
{
    offset = top;
    display_buffer();
    putcur(page(), COMMAND_ROW, COMMAND_COL);
}

void read_address()
{
    con_printf("Address[hex] = ");
    char line[ADDRESS_FIELD_SIZE] = "";
    get_line(line, sizeof line);
    if (line[0] == '\0')
        return;
    for (int i = 0; i < ADDRESS_DIGITS_LOOKED_AT && line[i] != '\0'; ++i) {
        if (is_hex_digit(line[i])) {
            unsigned value = 0;
            // The number is taken from the first hexadecimal digit onwards and cut to 16 bits:
            // "zz1F" gives 001Fh, and "12345" gives 2345h.
            if (std::sscanf(line + i, "%x", &value) == 1)
                offset = uint16_t(value);
            break;
        }
    }
    move_view(offset);
}

void choose_buffer()
{
    row = int8_t(FIRST_DUMP_ROW);
    col = 0;
    // The top address is recovered before the redraw, so the other buffer opens at the same place.
    // Reading it moves the cursor, hence the putcur that follows.
    offset = getxword(bufferscreen);
    putcur(page(), COMMAND_ROW, COMMAND_COL);
    con_printf("Buffer [A or B] = ");
    readkey();
    // Every key other than B or b selects buffer A.
    buffer = upper(char(inkey_low)) == 'B' ? 'B' : 'A';
    con_printf("%c", buffer);
    draw_buffer_screen();
}

}  // namespace

void putxbyte(int8_t page, uint8_t mybyte)
{
    myputch(uint8_t(page), uint8_t(HEX_DIGITS[mybyte >> 4]));
    myputch(uint8_t(page), uint8_t(HEX_DIGITS[mybyte & 0x0F]));
}

void putxword(int8_t page, uint16_t myword)
{
    putxbyte(page, uint8_t(myword >> 8));
    putxbyte(page, uint8_t(myword));
}

// Works only on digits as putxbyte writes them, with capital letters: 'A' is 41h, and less 37h
// gives 10. "01A0" builds up as 0, 1, 1Ah, 1A0h. col is left on the last digit, so a caller must
// set row and col again before another read.
uint16_t getxword(int8_t page)
{
    uint16_t word = 0;
    for (int i = 0; i < 4; ++i) {
        putcur(uint8_t(page), uint8_t(row), uint8_t(col + i));
        read_screen_char(uint8_t(page));
        const int digit = screenchar > '9' ? screenchar - 0x37 : screenchar - 0x30;
        word = uint16_t(word * 16 + digit);
    }
    col = int8_t(col + 3);
    return word;
}

void display_buffer()
{
    // The top is rounded down to a full line, so 1237h is shown from 1230h. After the loop offset
    // is 140h further on, wrapping past FFFFh to the start of the buffer.
    offset = uint16_t(offset & 0xFFF0);
    const uint8_t* base = buffer_of(buffer);
    for (uint8_t r = FIRST_DUMP_ROW; r < FIRST_DUMP_ROW + DUMP_ROWS; ++r) {
        putcur(page(), r, 0);
        putxword(bufferscreen, offset);
        myputch(page(), ':');
        for (uint16_t k = 0; k < LINE_BYTES; ++k) {
            myputch(page(), ' ');
            putxbyte(bufferscreen, byte_at(base, k));
            if (k % 4 == 3)
                myputch(page(), ' ');
        }
        myputch(page(), ' ');
        myputch(page(), ' ');
        for (uint16_t k = 0; k < LINE_BYTES; ++k) {
            buf_ptr = const_cast<uint8_t*>(base) + uint16_t(offset + k);
            const uint8_t c = *buf_ptr;
            // Control codes become dots because teletype output would act on some of them, such as
            // carriage return, and upset the layout; a space shows as a dot too.
            myputch(page(), c >= 0x21 && c <= 0x7F ? c : '.');
            if (k % 4 == 3)
                myputch(page(), ' ');
        }
        offset = uint16_t(offset + LINE_BYTES);
    }
}

void draw_buffer_screen()
{
    blank_screen();
    putcur(page(), 0, 0);
    con_printf("ADDR                     BUFFER %c DATA                            ASCII\n", buffer);
    display_buffer();
    blank_line(page(), COMMAND_ROW);
    blank_line(page(), BLANK_DUMP_ROW);
    // This row is blanked last because that leaves the cursor where the help text starts; the line
    // feed in the text carries COMMAND? to the row below.
    blank_line(page(), HELP_ROW);
    con_printf("Use PAGE and ARROW keys, (B)UFFER, (A)DDRESS [hex], ESCAPE\nCOMMAND?");
}

int displaybuf(int8_t buf, uint16_t address)
{
    displaypage(page());
    buffer = int8_t(upper(char(buf)));
    offset = address;
    draw_buffer_screen();
    for (;;) {
        readkey();
        // The moving keys are recognised by scan code, the letters and Escape by the character in
        // the low byte.
        const uint8_t scan = inkey_hi;
        if (scan == SCAN_PAGE_UP || scan == SCAN_PAGE_DOWN || scan == SCAN_UP || scan == SCAN_DOWN) {
            row = int8_t(FIRST_DUMP_ROW);
            col = 0;
            const uint16_t top = getxword(bufferscreen);
            const uint16_t step = scan == SCAN_PAGE_UP || scan == SCAN_PAGE_DOWN ? SCREEN_BYTES : LINE_BYTES;
            // The address wraps in 16 bits: Page Up from 0000h shows FEC0h, and Page Down from
            // there returns to 0000h.
            move_view(scan == SCAN_PAGE_UP || scan == SCAN_UP ? uint16_t(top - step) : uint16_t(top + step));
            continue;
        }
        const char c = upper(char(inkey_low));
        if (c == ESCAPE) {
            blank_screen();
            return 0;
        }
        if (c == 'A')
            read_address();
        else if (c == 'B')
            choose_buffer();
        blank_line(page(), HELP_ROW);
        con_printf("Use PAGE and ARROW keys, (B)UFFER, (A)DDRESS [hex], ESCAPE\nCOMMAND? ");
    }
}
