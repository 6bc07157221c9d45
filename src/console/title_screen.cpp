/*
 * Paints a title and a fixed notice on page 0, then polls the keyboard and the seconds counter
 * until one of them ends the wait. The counter advances only in the tick handler, so set_up_timer
 * must have run first or only a key ends it.
 */
#include "console/title_screen.h"

#include "console/console.h"

namespace {

const char* const notice[] = {
    "QUORVEX bench utility for KORVA family SCSI drives",
    "Copyright (c) the QUORVEX project. All rights reserved.",
    "",
    "This program writes firmware, EEPROM contents and",
    "reserved-area data to the drive under test. Used on the",
    "wrong drive, or stopped half way, it can leave a drive",
    "that will not start. It is provided as is, without",
    "warranty of any kind; whoever runs it is responsible",
    "for its use.",
};

}  // namespace

void draw_title_screen(const char* title)
{
    const uint16_t wait_time = 30;
    displaypage(0);
    blank_screen();
    putcur(0, 0, 1);
    con_printf("%s", title);
    // The title starts at column 1, so it has eight columns before this text overwrites it.
    putcur(0, 0, 9);
    con_printf(": a SCSI test program for the Adaptec 174XX in enhanced mode");
    uint8_t row = 2;
    for (const char* line : notice) {
        putcur(0, row++, 19);
        con_printf("%s", line);
    }
    putcur(0, 22, 26);
    con_printf("Hit a key to continue ");
    timercount = 0;
    while (timercount < wait_time) {
        if (key_waiting()) {
            // Taking the key here keeps it from answering the next prompt.
            readkey();
            break;
        }
    }
    blank_screen();
}
