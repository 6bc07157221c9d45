/*
 * Shows seven fixed pages of help text and lets the operator page through them until escape. Each
 * page is a static array of lines; make_page joins it to its title and its line count, and
 * help_pages puts the pages in reading order. help() keeps the index of the current page, calls
 * show_page to draw it, then waits for a page key. The text describes rules that other parts of
 * the program carry out, so a change to those rules needs a change here.
 */
#include "run/help.h"

#include <cstdint>

#include "console/console.h"
#include "run/command_prompt.h"

namespace {

struct help_page {
    const char* title;
    const char* const* lines;
    int line_count;
};

// Lines are drawn from row 2 and the key prompt is on row 24, so a page can hold 22 lines at most.
// This one has 19 and ends on row 20.
const char* const page1[] = {
    "QUORVEX is a menu driven program that downloads code to a drive of the",
    "KORVA family and prepares the drive for operation.  It also saves and",
    "restores the drive's critical files: the defect list, the manufacturing",
    "data and the read/write channel parameters.",
    "The menu accepts only data that is appropriate to each line.  Where two",
    "entries would conflict, the program empties the other fields concerned",
    "or sets them to 'NO'.",
    "When the control file 'QUORVEX.CFG' does not exist, the program writes a",
    "default control file of that name.  Another control file can be named on",
    "the command line, as in 'QUORVEX MYCONFIG.CFG'.",
    "The various line options displayed in the menu have the following functions:",
    "",
    "1.  UPDATE EEPROM                                   FILE = EEPR8053.XXX\t\t ",
    "    The file name must be entered to enable this function.",
    "    The file is downloaded to the drive's EEPROM.",
    "    A file whose format is corrupted gives an error.",
    "    EEPROM files are presently 798 bytes long.  A file that is cut short,",
    "    or one with zeros appended to it, gives an error during the",
    "    download.",
};

// The interlock told here and on page 3 is the restore_source group in parameter_lines; the two
// must agree.
const char* const page2[] = {
    "2.  RESTORE DEFECT LIST IN KORVA FORMAT:            FILE = SAVELIST.KRV",
    "    Writes back a defect list saved in korva format, together with the",
    "    manufacture list saved with it.",
    "    A restore is only possible with the drive in RAM mode, that is with",
    "    jumper 9 and 10 of J6 installed.",
    "    The restore options are interlocked: only one of them can be chosen.",
    "    The korva format saves or restores the P list and the G list at",
    "    one time.",
    "",
    "3.  RESTORE DEFECT LIST IN BYTES FROM INDEX FORMAT: FILE = SAVELIST.BFI",
    "    Writes back a defect list given in bytes from index format.",
    "    A restore is only possible with the drive in RAM mode, that is with",
    "    jumper 9 and 10 of J6 installed.",
    "    The restore options are interlocked: only one of them can be chosen.",
    "    The bytes from index format restores the P list and the G list at",
    "    one time.",
    "",
};

// The Y rule is for typed entries. In a control file only the whole word YES counts, since
// read_parameter compares all of it.
const char* const page3[] = {
    "4.  RESTORE DEFECT LIST AS TRACK IMAGE FORMAT:      FILE = SAVELIST.TRK",
    "    Writes back a defect list that was saved as a track image of the",
    "    defect list track.",
    "    A restore is only possible with the drive in RAM mode, that is with",
    "    jumper 9 and 10 of J6 installed.",
    "    The restore options are interlocked: only one of them can be chosen.",
    "    The track image saves or restores the P list and the G list at one",
    "    time.",
    "",
    "5.  RESTORE READ WRITE CONFIGURATION FILE           FILE = RWCH6082.ADP",
    "    Writes back a read/write configuration file that was saved earlier.",
    "    A file with the extension ADP holds adaptive read/write parameters.",
    "",
    "6.  FORMAT RESERVED AREAS = NO ",
    "    When YES is entered the reserved area of the drive is formatted.",
    "    The program looks for the Y in YES.",
    "",
};

const char* const page4[] = {
    "7.  ALTERNATE DOWNLOAD AND EXECUTE PRIMARY FILE     FILE = KORVA.XXX",
    "    Names a separate file to download and execute in place of the",
    "    primary file: useful for serial test code, or for putting older",
    "    code on a drive.",
    "    When this field is blank, the primary file of line 9 is downloaded",
    "    and executed.",
    "",
    "8.  DOWNLOAD AND SAVE CONFIGURATION FILE = CONFIG.ABS",
    "    The filename to download must be entered to enable this function.",
    "9.  DOWNLOAD AND SAVE PRIMARY FILE = KORVA.ABS",
    "    The filename to download must be entered to enable this function.",
    "10. DOWNLOAD AND SAVE PRIMARY OVERLAY 1 FILE = KORVA1.ABS",
    "    The filename to download must be entered to enable this function.",
    "11. DOWNLOAD AND SAVE PRIMARY OVERLAY 2 FILE = KORVA2.ABS",
    "    The filename to download must be entered to enable this function.",
};

const char* const page5[] = {
    "12. DOWNLOAD AND SAVE READ WRITE CONFIGURATION FILE = RWCH8053.XXX",
    "    The filename to download must be entered to enable this function.",
    "    When adaptive data exist on the drive this file is ignored: the",
    "    drive's adaptive data are saved and restored instead.",
    "13. SAVE DEFECT LIST IN KORVA FORMAT:               = YES",
    "    When YES is entered the defect list is saved in korva format.",
    "    The program looks for the Y in YES.",
    "14. SAVE READ WRITE CONFIGURATION FILE              = YES",
    "    When YES is entered the read/write channel parameters are saved.",
    "    The program looks for the Y in YES.",
    "15. SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER)      = MANUFACTURE",
    "    Sets the final value the program places in byte 41 of the EEPROM:",
    "    manufacture mode 0x00, customer mode 0x04.",
    "16. EXIT PROGRAM FROM MODIFY MODE",
    "    Leaves the program from the modify mode.",
    "17. CONTINUE PROGRAM FROM MODIFY MODE",
    "    Accepts the modified parameters and returns to the main menu.",
};

// prompt_string is defined outside these pages, so the commands listed there follow the program's
// own wording. This is the longest page: 21 lines, the last on row 22.
const char* const page6[] = {
    "The user interface:",
    "",
    "    The program is worked through keyboard commands, which are shown on",
    "    the bottom line of the screen.  From the initial screen the user is",
    "    offered the following options:",
    "",
    prompt_string,
    "",
    "    (E)xit     Exits the program.",
    "",
    "    (H)elp     Displays these help screens.",
    "",
    "    (R)estore  Rewrites a defect list that was saved earlier, both the",
    "               P list and the G list, back onto the drive.",
    "               The list is taken from exactly one of the files named",
    "               on lines 2, 3 or 4 of the menu.",
    "               Restore can also rewrite a read channel parameter file",
    "               that was saved earlier, from the file named on line 5",
    "               of the menu.",
    "               Restore performs no other function.",
    "",
};

const char* const page7[] = {
    "    (S)ave     With YES on line 13: saves the defect list in korva format.",
    "",
    "    (S)ave     With YES on line 14: saves the read/write channel data.",
    "",
    "    (G)o       Executes all selected options on menu",
    "",
    "    (V)irgin   Executes all selected options on menu",
    "",
    "    (U)pdate   Only places the Primary and overlay files on drive.",
    "",
    "    (C)onfig   Places only the configuration, primary, overlay and",
    "               read/write channel parameter files on the drive.",
    "",
    "    (M)odify   Allows user to modify and save the menu",
    "",
};

// Taking the array by reference lets the compiler deduce N, so a line added to a page is counted
// without further change; page1 gives 19.
template <int N>
constexpr help_page make_page(const char* title, const char* const (&lines)[N])
{
    return {title, lines, N};
}

// The index is the page's place in the scan, and the number in the title is typed by hand: index 0
// shows PAGE 1. A page put in between means renumbering the titles after it.
const help_page help_pages[] = {
    make_page("QUORVEX HELP MENU PAGE 1", page1), make_page("QUORVEX HELP MENU PAGE 2", page2),
    make_page("QUORVEX HELP MENU PAGE 3", page3), make_page("QUORVEX HELP MENU PAGE 4", page4),
    make_page("QUORVEX HELP MENU PAGE 5", page5), make_page("QUORVEX HELP MENU PAGE 6", page6),
    make_page("QUORVEX HELP MENU PAGE 7", page7),
};
constexpr int PAGE_COUNT = sizeof help_pages / sizeof help_pages[0];

// Each text line gets its own row, so a line whose tabs run to the screen's
// edge cannot push the lines below it down.
void show_page(uint8_t titlescreen, const help_page& page)
{
    // The screen is cleared first because pages differ in length: page 7 ends on row 16 and would
    // leave rows 17 to 22 of page 6 standing.
    blank_screen();
    putcur(titlescreen, 0, 32);
    con_printf("%s", page.title);
    for (int k = 0; k < page.line_count; ++k) {
        putcur(titlescreen, static_cast<uint8_t>(2 + k), 0);
        // Going through %s keeps a percent sign in the text from being taken as a format.
        con_printf("%s", page.lines[k]);
    }
    putcur(titlescreen, 24, 1);
    con_printf("Enter PAGE-UP PAGE-DOWN to scan help text, (ESC) to return to program  ");
    // Writing the prompt moved the cursor to its end; this puts it back on the first character.
    putcur(titlescreen, 24, 1);
}

}  // namespace

void help()
{
    uint8_t titlescreen = 1;
    const uint8_t pageup = SCAN_PAGE_UP;
    const uint8_t pagedown = SCAN_PAGE_DOWN;
    const int escape = ESCAPE;
    uint8_t extended = 0;
    int page = 0;

    // Help is drawn on display page 1, away from page 0 where load_control_file puts the menu, and
    // escape switches back to page 0.
    displaypage(titlescreen);
    for (;;) {
        show_page(titlescreen, help_pages[page]);
        uint8_t keyfound = 0;
        // Other keys keep this loop waiting without a redraw; a page key leaves it.
        while (keyfound == 0) {
            int key = get_key();
            if (key == escape) {
                titlescreen = 0;
                displaypage(titlescreen);
                return;
            }
            // A zero from get_key marks a key that has no character; its scan code is in
            // extended_scan and is copied before the next get_key.
            if (key == 0) {
                extended = extended_scan;
                if (extended == pageup || extended == pagedown)
                    keyfound = 1;
            }
        }
        // At either end the index stays put and the same page is drawn again: page-up at 0 leaves
        // 0, page-down at 6 leaves 6.
        if (extended == pageup && page > 0)
            --page;
        if (extended == pagedown && page < PAGE_COUNT - 1)
            ++page;
    }
}
