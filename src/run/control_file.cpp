#include "run/control_file.h"

#include <cstring>
#include <string>

#include "buffers/buffers.h"
#include "console/console.h"
#include "hostadapter/exit.h"
#include "platform/platform.h"
#include "run/program_start.h"

char filebuf[CONTROL_FILE_READ_SIZE + 1];
int16_t filehandle = 0;
char* prevbufptr = nullptr;
char TempRevisionString[PARAMETER_FIELD_SIZE] = "";

// The order of the rows matters twice: parameter N must sit at index N - 1, and load_control_file
// looks for the keys in this order with a cursor that does not go back. A key must be in capitals,
// since the file's text is upper-cased before the search, and must occur in its own label.
constexpr parameter_line parameter_lines[PARAMETER_COUNT] = {
    {.label = "1.  UPDATE EEPROM                                   ",
     .key = "UPDATE EEPROM",
     .field = eepromfilename,
     .prompt = "Enter New EEPROM FILE NAME: "},
    {.label = "2.  RESTORE DEFECT LIST IN KORVA FORMAT             ",
     .key = "RESTORE DEFECT LIST IN KORVA FORMAT",
     .field = dlistkrvfilename,
     .prompt = "Enter New KORVA FORMAT DEFECT LIST FILENAME: ",
     .group = parameter_group::restore_source},
    {.label = "3.  RESTORE DEFECT LIST IN BYTES FROM INDEX FORMAT  ",
     .key = "RESTORE DEFECT LIST IN BYTES FROM INDEX FORMAT",
     .field = dlistbfifilename,
     .prompt = "Enter New BFI FORMAT DEFECT LIST FILENAME: ",
     .group = parameter_group::restore_source},
    {.label = "4.  RESTORE DEFECT LIST AS TRACK IMAGE FORMAT       ",
     .key = "RESTORE DEFECT LIST AS TRACK IMAGE FORMAT",
     .field = dlisttrkfilename,
     .prompt = "Enter New TRACK IMAGE FORMAT DEFECT LIST FILENAME: ",
     .group = parameter_group::restore_source},
    {.label = "5.  RESTORE READ WRITE CONFIGURATION FILE           ",
     .key = "RESTORE READ WRITE CONFIGURATION FILE",
     .field = rwconfigadaptivefilename,
     .prompt = "Enter New READ WRITE CONFIGURATION FILENAME: "},
    {.label = "6.  FORMAT RESERVED AREAS  (YES/NO)                 ",
     .key = "FORMAT RESERVED AREAS",
     .field = format_reserved_string,
     .kind = parameter_kind::yes_no,
     .prompt = "DO YOU WISH TO FORMAT RESERVED AREAS Y/N: ",
     .flag = &format_reserved_flag},
    {.label = "7.  ALTERNATE DOWNLOAD AND EXECUTE PRIMARY FILE     ",
     .key = "ALTERNATE DOWNLOAD AND EXECUTE PRIMARY FILE",
     .field = altkorvafilename,
     .prompt = "Enter New ALTERNATE DOWNLOAD AND EXECUTE FILE NAME: "},
    {.label = "8.  DOWNLOAD AND SAVE CONFIGURATION FILE            ",
     .key = "DOWNLOAD AND SAVE CONFIGURATION FILE",
     .field = configfilename,
     .prompt = "Enter New CONFIGURATION FILE NAME: "},
    {.label = "9.  DOWNLOAD AND SAVE PRIMARY FILE                  ",
     .key = "DOWNLOAD AND SAVE PRIMARY FILE",
     .field = korvafilename,
     .prompt = "Enter New PRIMARY FILE  NAME: ",
     .repeat_prompt = "Enter New PRIMARY FILE NAME: "},
    {.label = "10. DOWNLOAD AND SAVE PRIMARY OVERLAY 1 FILE        ",
     .key = "DOWNLOAD AND SAVE PRIMARY OVERLAY 1 FILE",
     .field = korva1filename,
     .prompt = "Enter New PRIMARY OVERLAY FILE 1 NAME: "},
    {.label = "11. DOWNLOAD AND SAVE PRIMARY OVERLAY 2 FILE        ",
     .key = "DOWNLOAD AND SAVE PRIMARY OVERLAY 2 FILE",
     .field = korva2filename,
     .prompt = "Enter New PRIMARY OVERLAY FILE 2 NAME: "},
    {.label = "12. DOWNLOAD AND SAVE READ WRITE CONFIGURATION FILE ",
     .key = "DOWNLOAD AND SAVE READ WRITE CONFIGURATION FILE",
     .field = rwconfigfilename,
     .prompt = "Enter New READ WRITE CONFIGURATION FILE NAME: ",
     .repeat_prompt = "Enter READ WRITE CONFIGURATION FILE NAME: "},
    {.label = "13. SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO) ",
     .key = "SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO)",
     .field = save_defectlist_string,
     .kind = parameter_kind::yes_no,
     .prompt = "DO YOU WISH TO SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO): ",
     .repeat_prompt = "DO YOU WISH TO SAVE DEFECT LIST IN KORVA FORMAT Y/N: ",
     .cleared_on_read = &save_dlist_flag,
     .group = parameter_group::save_choice},
    {.label = "14. SAVE READ WRITE CONFIGURATION FILE:    (YES/NO) ",
     .key = "SAVE READ WRITE CONFIGURATION FILE:    (YES/NO)",
     .field = save_rwchannel_string,
     .kind = parameter_kind::yes_no,
     .prompt = "DO YOU WISH TO SAVE THE READ WRITE CHANNEL PARAMATERS Y/N: ",
     .repeat_prompt = "DO YOU WISH TO SAVE THE READ WRITE CHANNEL PARAMETERS Y/N: ",
     .group = parameter_group::save_choice},
    {.label = "15. SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER)      ",
     .key = "SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER)",
     .field = spin_up_string,
     .kind = parameter_kind::spin_up,
     .prompt = "ENTER TYPE OF SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER): ",
     .flag = &spin_up_flag},
};

namespace {

// A label that is not exactly its field's width would move the value off
// column 54, where the modify screen writes it.
constexpr bool labels_fill_their_field()
{
    for (const parameter_line& line : parameter_lines)
        if (std::char_traits<char>::length(line.label) != LABEL_FIELD_WIDTH)
            return false;
    return true;
}
static_assert(labels_fill_their_field());

const char DEFAULT_CONTROL_FILE_NAME[] = "QUORVEX.CFG";

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;

// Counting the zero as a line end stops the scans in get_filename at the end of the text, even
// when the last line has no CR or LF.
bool ends_line(char c) { return c == CR || c == LF || c == '\0'; }

// A value longer than a field holds is cut to the field.
void set_field(char* field, const char* value)
{
    std::size_t length = std::strlen(value);
    // One byte is kept for the zero: a value of 85 characters is stored as its first 79, with the
    // zero at index 79.
    if (length > PARAMETER_FIELD_SIZE - 1)
        length = PARAMETER_FIELD_SIZE - 1;
    std::memcpy(field, value, length);
    field[length] = '\0';
}

// The label search: from prevbufptr on, so labels must come in the file's order.
char* find_key(const char* key) { return std::strstr(prevbufptr, key); }

// Stores one line's value by its kind. A null value means the label was found with nothing after
// it; a label that was not found never gets here, so its global keeps what it held.
void read_parameter(const parameter_line& line, const char* value)
{
    if (line.cleared_on_read != nullptr)
        *line.cleared_on_read = 0;
    switch (line.kind) {
    case parameter_kind::file_name: set_field(line.field, value != nullptr ? value : ""); break;
    case parameter_kind::yes_no:
        set_field(line.field, value != nullptr && std::strcmp(value, "YES") == 0 ? "YES" : "NO");
        if (line.flag != nullptr)
            *line.flag = line.field[0] == 'Y' ? 1 : 0;
        break;
    case parameter_kind::spin_up:
        // Without a value the text and the flag both stay as they were, unlike the other kinds,
        // which fall back to empty or NO.
        if (value == nullptr)
            break;
        *line.flag = 0x00;
        set_field(line.field, value);
        if (line.field[0] >= 'a' && line.field[0] <= 'z')
            line.field[0] = static_cast<char>(line.field[0] - 'a' + 'A');
        // A word that is neither of the two leaves the flag at 0x00, which has the same value as
        // MFG.
        if (std::strcmp(line.field, "MANUFACTURE") == 0)
            *line.flag = MFG;
        if (std::strcmp(line.field, "CUSTOMER") == 0)
            *line.flag = CUST;
        break;
    }
}

}  // namespace

void choose_control_file(int argc, char** argv)
{
    filenameptr = nullptr;
    for (int arg = 1; arg < argc; ++arg) {
        if (argv[arg] != nullptr && argv[arg][0] != '\0' && argv[arg][0] != '-') {
            filenameptr = argv[arg];
            return;
        }
    }
    filenameptr = DEFAULT_CONTROL_FILE_NAME;
    int handle = dos_open_read(filenameptr);
    if (handle != -1) {
        dos_close(handle);
        return;
    }
    save_control_file(filenameptr);
}

// Written under a temporary name and renamed when whole, so that a full disk
// never leaves a short control file under its name.
void save_control_file(const char* name)
{
    char temporary_file_name[TEMPORARY_NAME_SIZE];
    std::FILE* stream = temporary_name_of(name, temporary_file_name) ? dos_fopen(temporary_file_name, "w") : nullptr;
    if (stream != nullptr) {
        write_control_file(stream);
        // The error state is taken before the stream is closed, because it cannot be asked for
        // afterwards. In the condition below the close comes first, so it happens even after a
        // failed write, and the rename is tried only when both went well.
        const bool written = std::ferror(stream) == 0;
        if (dos_fclose(stream) == 0 && written && dos_rename(temporary_file_name, name) == 0)
            return;
        dos_delete(temporary_file_name);
    }
    con_printf("\nCan't open configuration file %s; exiting QUORVEX program\n", name);
    exitroutine();
}

void write_control_file(std::FILE* stream)
{
    // The LINES_BEFORE_PARAMETERS lines: title, credit, revisions, an empty line.
    std::fprintf(stream, "          QUORVEX CONFIGURATION DATA FILE                   \n");
    std::fprintf(stream, "programmer %s  date: %s         \n", CreditText, RevisionDateYear);
    std::fprintf(stream, "Control Revision Number = %s    Code Revision Number = %s    \n", ConfigRevisionString,
                 CodeRevisionString);
    std::fprintf(stream, "\n");
    for (const parameter_line& line : parameter_lines)
        std::fprintf(stream, "%s= %s\n", line.label, line.field);
    std::fprintf(stream, "16. EXIT PROGRAM FROM MODIFY MODE\n");
    std::fprintf(stream, "17. CONTINUE PROGRAM FROM MODIFY MODE\n");
}

void load_control_file()
{
    std::memset(filebuf, 0, sizeof filebuf);
    Mynum_bytes = 0;
    int handle = dos_open_read(filenameptr);
    if (handle == -1) {
        con_printf("\nCan't open control file %s; exiting QUORVEX program\n", filenameptr);
        exitroutine();
    }
    filehandle = static_cast<int16_t>(handle);
    int count = dos_read(filehandle, filebuf, CONTROL_FILE_READ_SIZE);
    if (count < 0) {
        con_printf("\nCan't read control file %s; exiting QUORVEX program\n", filenameptr);
        dos_close(filehandle);
        exitroutine();
    }
    dos_close(filehandle);
    Mynum_bytes = static_cast<uint16_t>(count);

    blank_screen();
    putcur(0, 1, 0);
    // Upper-casing must be finished before the first search, since the keys are in capitals and
    // the default file has mixed-case text such as Control Revision Number.
    for (unsigned n = 0; n < Mynum_bytes; ++n) {
        if (filebuf[n] >= 'a' && filebuf[n] <= 'z')
            filebuf[n] = static_cast<char>(filebuf[n] - 'a' + 'A');
        con_printf("%c", filebuf[n]);
    }
    prevbufptr = filebuf;
    // The control revision stands before the code revision on its line, so the first match is the
    // right one.
    if (char* found = find_key("REVISION NUMBER")) {
        char* value = get_filename(found);
        set_field(TempRevisionString, value != nullptr ? value : "");
    }
    // The file's text is in capitals and its value ends at a space, so ConfigRevisionString can
    // match only if it has no lower-case letters and no spaces. Up to here no parameter global has
    // changed.
    if (std::strcmp(TempRevisionString, ConfigRevisionString) != 0) {
        con_printf("Configuration File is out of date, Reconstruct new file!\n");
        con_printf("Required version = Revision %s\n", ConfigRevisionString);
        con_printf("File version is  = Revision %s\n", TempRevisionString);
        con_printf("Exiting Quorvex\n");
        exitroutine();
    }

    // A missing line leaves the cursor in place, so later ones are still found. A line out of
    // order is passed over: if 9 stood before a filled-in 8, finding 8 would move the cursor
    // beyond 9, whose field would keep its old value.
    for (const parameter_line& line : parameter_lines) {
        char* found = find_key(line.key);
        if (found == nullptr)
            continue;
        read_parameter(line, get_filename(found));
    }
}

// For a line ending in "= KORVA.XXX" and CR LF, the value starts at the K, the CR becomes the zero
// that ends it, and prevbufptr moves to the LF. The result points into filebuf, so it has to be
// copied out before the buffer is filled again.
char* get_filename(char* tempptr)
{
    char* p = tempptr;
    if (ends_line(*p))
        return nullptr;
    do {
        ++p;
        if (ends_line(*p))
            return nullptr;
    } while (*p != '=');
    do {
        ++p;
    } while (*p == ' ');
    if (ends_line(*p))
        return nullptr;
    char* value = p;
    while (*p != ' ' && !ends_line(*p))
        ++p;
    // At the end of the text the zero already there ends the value, and the
    // next search starts on it rather than past the text.
    if (*p == '\0') {
        prevbufptr = p;
    } else {
        *p = '\0';
        // The cursor has to pass the zero just written, because strstr stops at a zero and would
        // find no later label.
        prevbufptr = p + 1;
    }
    return value;
}
