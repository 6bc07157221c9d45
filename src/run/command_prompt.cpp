#include "run/command_prompt.h"

#include <cstdio>
#include <cstring>

#include "console/answer.h"
#include "console/console.h"
#include "drive/completion.h"
#include "hostadapter/exit.h"
#include "platform/platform.h"
#include "run/control_file.h"
#include "run/help.h"
#include "run/program_start.h"

char prompt_string[PROMPT_FIELD_SIZE] = "Enter (E)xit (H)elp (R)estore (S)ave (G)o (V)irgin (U)pdate (C)onfig (M)odify";
int8_t modebyte = 0;
uint8_t flag = 0;
char instring[PROMPT_FIELD_SIZE] = "";
// Wide enough to erase a value up to the end of its row, the longest that
// shows without wrapping.
char blank_filename_string[PROMPT_FIELD_SIZE] = "                          ";

namespace {

constexpr uint8_t MENU_PAGE = 0;
constexpr uint8_t PROMPT_ROW = 23;
constexpr uint8_t BOTTOM_ROW = 24;
// A typed value of this many characters or more is refused.
constexpr std::size_t REFUSED_LENGTH = 26;

// The two lines of the modify screen after the parameters.
constexpr uint16_t EXIT_LINE = PARAMETER_COUNT + 1;
constexpr uint16_t CONTINUE_LINE = PARAMETER_COUNT + 2;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The number typed at the modify prompt, read as into a 16-bit unsigned
// integer: blanks, an optional sign, digits.  A negative number reads as a
// large value; a number past the range reads as the largest.  False when the
// line holds no number.
bool read_line_number(const char* text, uint16_t* number)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    uint32_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + static_cast<uint32_t>(*text - '0');
        if (magnitude > 0xFFFF)
            magnitude = 0xFFFF;
    }
    if (negative && magnitude != 0) {
        if (magnitude > 0x8000)
            magnitude = 0x8000;
        magnitude = 0x10000 - magnitude;
    }
    *number = static_cast<uint16_t>(magnitude);
    return true;
}

void blank_value(int line)
{
    putcur(MENU_PAGE, menu_row(line), VALUE_COLUMN);
    con_printf("%s", blank_filename_string);
}

void show_value(int line, const char* text)
{
    blank_value(line);
    putcur(MENU_PAGE, menu_row(line), VALUE_COLUMN);
    con_printf("%s", text);
}

// Reads a value into field on row 23, asking again while it is too long.
void read_entry(char* field, const char* prompt, const char* repeat_prompt)
{
    blank_line(MENU_PAGE, PROMPT_ROW);
    con_printf("%s", prompt);
    get_line(field, PARAMETER_FIELD_SIZE);
    blank_line(MENU_PAGE, PROMPT_ROW);
    while (std::strlen(field) >= REFUSED_LENGTH) {
        field[0] = '\0';
        blank_line(MENU_PAGE, BOTTOM_ROW);
        blank_line(MENU_PAGE, PROMPT_ROW);
        con_printf("%s", repeat_prompt);
        get_line(field, PARAMETER_FIELD_SIZE);
        blank_line(MENU_PAGE, PROMPT_ROW);
    }
}

// Entering one line of a group turns the others of the group off.
void turn_off_others(int entered)
{
    const parameter_group group = parameter_lines[entered - 1].group;
    for (int n = 1; n <= PARAMETER_COUNT; ++n) {
        const parameter_line& other = parameter_lines[n - 1];
        if (n == entered || other.group != group)
            continue;
        if (other.kind == parameter_kind::yes_no) {
            std::strcpy(other.field, "NO");
            show_value(n, other.field);
        } else {
            other.field[0] = '\0';
            blank_value(n);
        }
    }
}

// Parameter n typed anew on row 23 and shown in its place on the menu.
void edit_parameter(int n)
{
    const parameter_line& line = parameter_lines[n - 1];
    read_entry(line.field, line.prompt, line.repeat_prompt != nullptr ? line.repeat_prompt : line.prompt);
    switch (line.kind) {
    case parameter_kind::file_name:
        show_value(n, line.field);
        if (line.group != parameter_group::none)
            turn_off_others(n);
        break;
    case parameter_kind::yes_no: {
        const bool yes = upper(line.field[0]) == 'Y';
        std::strcpy(line.field, yes ? "YES" : "NO");
        if (line.flag != nullptr)
            *line.flag = yes ? 1 : 0;
        show_value(n, line.field);
        if (yes && line.group != parameter_group::none)
            turn_off_others(n);
        break;
    }
    case parameter_kind::spin_up:
        blank_value(n);
        line.field[0] = upper(line.field[0]);
        if (line.field[0] == 'M') {
            *line.flag = MFG;
            std::strcpy(line.field, "MANUFACTURE");
            show_value(n, line.field);
        } else if (line.field[0] == 'C') {
            *line.flag = CUST;
            std::strcpy(line.field, "CUSTOMER");
            show_value(n, line.field);
        } else {
            line.field[0] = '\0';
        }
        break;
    }
}

// Entered with i at 0, so that an empty line does nothing until a line has
// been edited; an empty line then edits that line again.
void modify_screen(uint16_t& i)
{
    do {
        flag = 1;
        blank_line(MENU_PAGE, PROMPT_ROW);
        con_printf("Enter parameter line number to change, '16' to exit, '17' to continue: >");
        get_line(instring, PROMPT_FIELD_SIZE);
        instring[0] = upper(instring[0]);
        read_line_number(instring, &i);
        if (i >= 1 && i <= PARAMETER_COUNT)
            edit_parameter(i);
        if (i == EXIT_LINE)
            exitroutine(RUN_DONE);
    } while (i != CONTINUE_LINE);
}

bool any_restore_source()
{
    return named(dlistkrvfilename) || named(dlistbfifilename) || named(dlisttrkfilename) ||
           named(rwconfigadaptivefilename);
}

// The action key pressed: true with update_flag set, false for a key that
// only leads back to the prompt.
bool take_command()
{
    switch (modebyte) {
    case 'E': do_reset(); exitroutine(RUN_DONE);
    case 'R':
        if (!any_restore_source()) {
            con_printf("\nNo restore file option selected, Exiting QUORVEX");
            exitroutine();
        }
        update_flag = restorefile;
        return true;
    case 'S':
        if (save_defectlist_string[0] == 'Y') {
            update_flag = savedefect;
        } else if (save_rwchannel_string[0] == 'Y') {
            update_flag = saverwchannel;
        } else {
            con_printf("\nNo save file option selected, Exiting QUORVEX");
            exitroutine();
        }
        return true;
    case 'V':
    case 'G': update_flag = virgin; return true;
    case 'U': update_flag = update; return true;
    case 'C':
        update_flag = configure;
        eepromfilename[0] = '\0';
        return true;
    default: return false;
    }
}

// Update and Config download no defect list and no EEPROM file, and do not
// format; Update also leaves out the configuration and read/write channel files.
void clear_for_action()
{
    if (update_flag != update && update_flag != configure)
        return;
    eepromfilename[0] = '\0';
    dlistkrvfilename[0] = '\0';
    dlistbfifilename[0] = '\0';
    dlisttrkfilename[0] = '\0';
    format_reserved_flag = 0;
    format_reserved_string[0] = '\0';
    if (update_flag == update) {
        configfilename[0] = '\0';
        rwconfigfilename[0] = '\0';
    }
}

// Made once, just before the action, when the parameters were edited.  The
// file holds the values as the action has cleared them.
void offer_to_save()
{
    if (flag != 1)
        return;
    flag = 0;
    blank_line(MENU_PAGE, PROMPT_ROW);
    con_printf("Enter Y/N to save above parameters to a new file: ");
    inbyte = get_key_upper();  // an extended key is 0: no command, no 'Y'
    if (inbyte != 'Y')
        return;
    putcur(MENU_PAGE, BOTTOM_ROW, 10);
    con_printf("Enter new filename to save configuration file: ");
    char name[PARAMETER_FIELD_SIZE];
    get_line(name, sizeof name);
    save_control_file(name);
}

}  // namespace

void command_prompt()
{
    for (;;) {
        putcur(MENU_PAGE, PROMPT_ROW, 0);
        blank_line(MENU_PAGE, PROMPT_ROW);
        uint16_t i = 0;
        con_printf("%s", prompt_string);
        inbyte = get_key_upper();  // an extended key is 0: no command, no 'Y'
        modebyte = inbyte;
        if (modebyte == 'M') {
            modify_screen(i);
            continue;
        }
        if (modebyte == 'H') {
            help();
            continue;
        }
        if (take_command())
            break;
    }
    clear_for_action();
    offer_to_save();
}
