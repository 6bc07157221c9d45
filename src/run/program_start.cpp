// The opening of the program: the host adapter brought up, the title
// screen, the banner, and the operator's word that the drive is ready.
#include "run/program_start.h"

#include "console/console.h"
#include "console/title_screen.h"
#include "hostadapter/discovery.h"
#include "hostadapter/exit.h"

const char RevisionDateYear[] = "Feb. 23, 1993";
const char ConfigRevisionString[] = "1.2";
const char CodeRevisionString[] = "2.1";
const char CreditText[] = "the QUORVEX project";

namespace {

void print_banner()
{
    const char* stars = "************************************************************************";
    const char* empty = "*                                                                      *";
    con_printf("%s\n", stars);
    con_printf("*           QUORVEX DOWNLOAD PROGRAM FOR KORVA FAMILY DRIVES           *\n");
    con_printf("%s\n", empty);
    char credit[80];
    // The line is built first so that it can be padded as one piece: with the present texts it has
    // 53 characters, %-71s adds 18 blanks, and the closing star lands in column 72 under the
    // border. Text longer than 71 characters pushes the star out, and snprintf cuts it at 79.
    std::snprintf(credit, sizeof credit, "* Programmer %s  date: %s", CreditText, RevisionDateYear);
    con_printf("%-71s*\n", credit);
    con_printf("* Control Revision Number: %s \t Code Revision Number %s                *\n", ConfigRevisionString,
               CodeRevisionString);
    con_printf("%s\n", empty);
    con_printf("* Jumper J6-9,10 should be removed prior to applying power to drives   *\n");
    con_printf("* if drive will not upload code at power up ( LED blinks 9 times )     *\n");
    con_printf("%s\n", stars);
}

}  // namespace

void program_start()
{
    // The value 5 is the one result that stops the program here. It leaves through dos_exit before
    // the screen is cleared, so the message is not wiped by the title screen.
    if (initAHA() == 5) {
        con_printf("\n\aRequested host adapter not available: exiting QUORVEX\n");
        dos_exit(RUN_FAILED);
    }
    blank_screen();
    draw_title_screen("QUORVEX");
    putcur(0, 1, 0);
    print_banner();
    con_printf(" Hit escape to exit, any other key when drive is ready ");
    inbyte = int8_t(get_key());
    if (inbyte == ESCAPE)
        exitroutine();
}
