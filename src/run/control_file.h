// The control file: the fifteen run parameters' file format, and the reader
// that echoes the file as the menu and loads the parameters.
#pragma once

#include <cstdint>
#include <cstdio>

#include "parameters/parameters.h"

// ---- The file's layout and the menu it makes ----------------------------------
// Lines 1 to 4 come before the parameters: parameter N is on file line N + 4.
constexpr int LINES_BEFORE_PARAMETERS = 4;
// Each parameter line is its label field, "= " and the value.
constexpr int LABEL_FIELD_WIDTH = 52;
constexpr uint8_t VALUE_COLUMN = LABEL_FIELD_WIDTH + 2;
// The reader echoes the file from row 1 of page 0, so file line L shows on
// row L: parameter N on row N + 4, its value from column 54.
constexpr uint8_t ECHO_FIRST_ROW = 1;
constexpr uint8_t menu_row(int parameter)
{
    return static_cast<uint8_t>(ECHO_FIRST_ROW + LINES_BEFORE_PARAMETERS + parameter - 1);
}

// ---- The fifteen parameter lines, described once ------------------------------
// What a line's value is, as the reader takes it from the file and the modify
// screen from what is typed.
enum class parameter_kind : uint8_t {
    file_name,  // read: the value, or empty; typed: as typed
    yes_no,     // read: "YES" only for exactly YES; typed: "YES" for a first letter Y; else "NO"
    spin_up,    // "MANUFACTURE" or "CUSTOMER", setting the line's flag to MFG or CUST
};

// Lines that exclude each other on the modify screen: entering one turns the
// others off (a file name emptied at every entry, a yes/no set to "NO" after
// a yes).
enum class parameter_group : uint8_t {
    none,
    restore_source,  // lines 2 to 4: one defect list to restore
    save_choice,     // lines 13 and 14: one thing to save
};

struct parameter_line {
    const char* label;  // the label field, LABEL_FIELD_WIDTH characters
    const char* key;    // what the reader searches for
    char* field;        // the global the line fills
    parameter_kind kind = parameter_kind::file_name;
    const char* prompt;                   // the modify screen's entry prompt
    const char* repeat_prompt = nullptr;  // asked while a typed value is too long; null: the prompt again
    uint8_t* flag = nullptr;              // set with the value: line 6 1 for YES, 0 for NO; line 15 MFG or CUST
    uint8_t* cleared_on_read = nullptr;   // set to 0 whenever the reader finds the line (line 13)
    parameter_group group = parameter_group::none;
};

constexpr int PARAMETER_COUNT = 15;
extern const parameter_line parameter_lines[PARAMETER_COUNT];  // parameter N at index N - 1

// ---- Reading state -------------------------------------------------------------
// A control file is read as far as its first 2000 bytes; the buffer has one
// byte more for the zero that ends the text.
constexpr unsigned CONTROL_FILE_READ_SIZE = 2000;

extern char filebuf[CONTROL_FILE_READ_SIZE + 1];       // the control file's text, zero-filled before the read
extern int16_t filehandle;                             // DOS handle of the control file while it is read
extern char* prevbufptr;                               // into filebuf: where the next label search starts
extern char TempRevisionString[PARAMETER_FIELD_SIZE];  // control revision read from the file

// Sets filenameptr from the first argument that is neither empty nor begins with
// '-', else "QUORVEX.CFG", which is created with the start values when missing.
void choose_control_file(int argc, char** argv);

// Writes the 21 lines of a control file with the current values to a stream
// opened for writing in text mode; the caller closes it.
void write_control_file(std::FILE* stream);
// Creates the control file `name` with the current values; ends the program
// when it cannot be created.
void save_control_file(const char* name);

// Reads the file named by filenameptr, echoes it upper-cased on page 0 from row
// 1, refuses another control revision, and loads the parameters found.  Ends
// the program on any failure.
void load_control_file();

// Takes the value that follows the '=' of the line whose label starts at
// tempptr: the first run of characters up to a space or the line's end,
// terminated in place.  Moves prevbufptr past it.  Null, prevbufptr unmoved,
// when the line has no '=' or nothing after it.  A line ends at CR or LF; a
// zero byte ends the text.
char* get_filename(char* tempptr);
