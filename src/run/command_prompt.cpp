#include "run/command_prompt.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "platform/platform.h"
#include "run/completion.h"
#include "run/control_file.h"
#include "run/help.h"
#include "run/program_start.h"

char prompt_string[prompt_field_size] = "Enter (E)xit (H)elp (R)estore (S)ave (G)o (V)irgin (U)pdate (C)onfig (M)odify";
int8_t modebyte = 0;
uint8_t update_flag = virgin;
uint8_t flag = 0;
char instring[prompt_field_size] = "";
// Wide enough to erase a value up to the end of its row, the longest that
// shows without wrapping.
char blank_filename_string[prompt_field_size] = "                          ";

namespace {

constexpr uint8_t menu_page = 0;
constexpr uint8_t prompt_row = 23;
constexpr uint8_t bottom_row = 24;
constexpr uint8_t value_column = 54;
// A typed value of this many characters or more is refused.
constexpr std::size_t refused_length = 26;

constexpr uint16_t exit_line = 16;
constexpr uint16_t continue_line = 17;

uint8_t row_of(int line) { return static_cast<uint8_t>(line + 4); }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One key without echo into inbyte, upper case; an extended key is 0, which
// is no command and no 'Y'.
void read_key_upper() { inbyte = static_cast<int8_t>(upper(static_cast<char>(get_key()))); }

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
    putcur(menu_page, row_of(line), value_column);
    con_printf("%s", blank_filename_string);
}

void show_value(int line, const char* text)
{
    blank_value(line);
    putcur(menu_page, row_of(line), value_column);
    con_printf("%s", text);
}

// Reads a value into field on row 23, asking again while it is too long.
void read_entry(char* field, const char* prompt, const char* repeat_prompt)
{
    blank_line(menu_page, prompt_row);
    con_printf("%s", prompt);
    get_line(field, parameter_field_size);
    blank_line(menu_page, prompt_row);
    while (std::strlen(field) >= refused_length) {
        field[0] = '\0';
        blank_line(menu_page, bottom_row);
        blank_line(menu_page, prompt_row);
        con_printf("%s", repeat_prompt);
        get_line(field, parameter_field_size);
        blank_line(menu_page, prompt_row);
    }
}

struct file_name_entry {
    int line;
    char* field;
    const char* prompt;
    const char* repeat_prompt;
};

const file_name_entry file_name_entries[] = {
    {1, eepromfilename, "Enter New EEPROM FILE NAME: ", "Enter New EEPROM FILE NAME: "},
    {2, dlistkrvfilename,
     "Enter New KORVA FORMAT DEFECT LIST FILENAME: ", "Enter New KORVA FORMAT DEFECT LIST FILENAME: "},
    {3, dlistbfifilename, "Enter New BFI FORMAT DEFECT LIST FILENAME: ", "Enter New BFI FORMAT DEFECT LIST FILENAME: "},
    {4, dlisttrkfilename,
     "Enter New TRACK IMAGE FORMAT DEFECT LIST FILENAME: ", "Enter New TRACK IMAGE FORMAT DEFECT LIST FILENAME: "},
    {5, rwconfigadaptivefilename,
     "Enter New READ WRITE CONFIGURATION FILENAME: ", "Enter New READ WRITE CONFIGURATION FILENAME: "},
    {7, altkorvafilename,
     "Enter New ALTERNATE DOWNLOAD AND EXECUTE FILE NAME: ", "Enter New ALTERNATE DOWNLOAD AND EXECUTE FILE NAME: "},
    {8, configfilename, "Enter New CONFIGURATION FILE NAME: ", "Enter New CONFIGURATION FILE NAME: "},
    {9, korvafilename, "Enter New PRIMARY FILE  NAME: ", "Enter New PRIMARY FILE NAME: "},
    {10, korva1filename, "Enter New PRIMARY OVERLAY FILE 1 NAME: ", "Enter New PRIMARY OVERLAY FILE 1 NAME: "},
    {11, korva2filename, "Enter New PRIMARY OVERLAY FILE 2 NAME: ", "Enter New PRIMARY OVERLAY FILE 2 NAME: "},
    {12, rwconfigfilename,
     "Enter New READ WRITE CONFIGURATION FILE NAME: ", "Enter READ WRITE CONFIGURATION FILE NAME: "},
};

// The three restore sources exclude each other: naming one empties the others.
void clear_other_restore_sources(int line)
{
    const int sources[] = {2, 3, 4};
    char* fields[] = {dlistkrvfilename, dlistbfifilename, dlisttrkfilename};
    for (int k = 0; k < 3; ++k) {
        if (sources[k] == line)
            continue;
        fields[k][0] = '\0';
        blank_value(sources[k]);
    }
}

void edit_file_name(const file_name_entry& entry)
{
    read_entry(entry.field, entry.prompt, entry.repeat_prompt);
    show_value(entry.line, entry.field);
    if (entry.line >= 2 && entry.line <= 4)
        clear_other_restore_sources(entry.line);
}

void edit_format_reserved()
{
    read_entry(format_reserved_string,
               "DO YOU WISH TO FORMAT RESERVED AREAS Y/N: ", "DO YOU WISH TO FORMAT RESERVED AREAS Y/N: ");
    format_reserved_string[0] = upper(format_reserved_string[0]);
    if (format_reserved_string[0] == 'Y') {
        std::strcpy(format_reserved_string, "YES");
        format_reserved_flag = 1;
    } else {
        std::strcpy(format_reserved_string, "NO");
        format_reserved_flag = 0;
    }
    show_value(6, format_reserved_string);
}

// Lines 13 and 14: one of the two save choices at a time.
void edit_save_choice(int line, char* choice, int other_line, char* other, const char* prompt,
                      const char* repeat_prompt)
{
    read_entry(choice, prompt, repeat_prompt);
    choice[0] = upper(choice[0]);
    if (choice[0] == 'Y') {
        std::strcpy(choice, "YES");
        show_value(line, choice);
        std::strcpy(other, "NO");
        show_value(other_line, other);
    } else {
        std::strcpy(choice, "NO");
        show_value(line, choice);
    }
}

void edit_spin_up()
{
    read_entry(spin_up_string, "ENTER TYPE OF SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER): ",
               "ENTER TYPE OF SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER): ");
    blank_value(15);
    spin_up_string[0] = upper(spin_up_string[0]);
    if (spin_up_string[0] == 'M') {
        spin_up_flag = MFG;
        std::strcpy(spin_up_string, "MANUFACTURE");
        show_value(15, spin_up_string);
    } else if (spin_up_string[0] == 'C') {
        spin_up_flag = CUST;
        std::strcpy(spin_up_string, "CUSTOMER");
        show_value(15, spin_up_string);
    } else {
        spin_up_string[0] = '\0';
    }
}

void edit_line(uint16_t line)
{
    for (const file_name_entry& entry : file_name_entries) {
        if (entry.line == line) {
            edit_file_name(entry);
            return;
        }
    }
    switch (line) {
    case 6: edit_format_reserved(); break;
    case 13:
        edit_save_choice(13, save_defectlist_string, 14, save_rwchannel_string,
                         "DO YOU WISH TO SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO): ",
                         "DO YOU WISH TO SAVE DEFECT LIST IN KORVA FORMAT Y/N: ");
        break;
    case 14:
        edit_save_choice(14, save_rwchannel_string, 13, save_defectlist_string,
                         "DO YOU WISH TO SAVE THE READ WRITE CHANNEL PARAMATERS Y/N: ",
                         "DO YOU WISH TO SAVE THE READ WRITE CHANNEL PARAMETERS Y/N: ");
        break;
    case 15: edit_spin_up(); break;
    case exit_line: exitroutine();
    default: break;
    }
}

// Entered with i at 0, so that an empty line does nothing until a line has
// been edited; an empty line then edits that line again.
void modify_screen(uint16_t& i)
{
    do {
        flag = 1;
        blank_line(menu_page, prompt_row);
        con_printf("Enter parameter line number to change, '16' to exit, '17' to continue: >");
        get_line(instring, prompt_field_size);
        instring[0] = upper(instring[0]);
        read_line_number(instring, &i);
        if (i >= 1 && i <= continue_line)
            edit_line(i);
    } while (i != continue_line);
}

bool any_restore_source()
{
    return dlistkrvfilename[0] != '\0' || dlistbfifilename[0] != '\0' || dlisttrkfilename[0] != '\0' ||
           rwconfigadaptivefilename[0] != '\0';
}

// The action key pressed: true with update_flag set, false for a key that
// only leads back to the prompt.
bool take_command()
{
    switch (modebyte) {
    case 'E': do_reset(); exitroutine();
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

void clear_for_action()
{
    if (update_flag == update) {
        eepromfilename[0] = '\0';
        dlistkrvfilename[0] = '\0';
        dlistbfifilename[0] = '\0';
        dlisttrkfilename[0] = '\0';
        configfilename[0] = '\0';
        rwconfigfilename[0] = '\0';
        format_reserved_flag = 0;
        format_reserved_string[0] = '\0';
    }
    if (update_flag == configure) {
        eepromfilename[0] = '\0';
        dlistkrvfilename[0] = '\0';
        dlistbfifilename[0] = '\0';
        dlisttrkfilename[0] = '\0';
        format_reserved_flag = 0;
        format_reserved_string[0] = '\0';
    }
}

// Made once, just before the action, when the parameters were edited.  The
// file holds the values as the action has cleared them.
void offer_to_save()
{
    if (flag != 1)
        return;
    flag = 0;
    blank_line(menu_page, prompt_row);
    con_printf("Enter Y/N to save above parameters to a new file: ");
    read_key_upper();
    if (inbyte != 'Y')
        return;
    putcur(menu_page, bottom_row, 10);
    con_printf("Enter new filename to save configuration file: ");
    char name[parameter_field_size];
    get_line(name, sizeof name);
    save_control_file(name);
}

}  // namespace

void command_prompt()
{
    uint16_t i = 0;
    for (;;) {
        putcur(menu_page, prompt_row, 0);
        blank_line(menu_page, prompt_row);
        i = 0;
        con_printf("%s", prompt_string);
        read_key_upper();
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
