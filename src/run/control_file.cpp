#include "run/control_file.h"

#include <cstring>

#include "console/console.h"
#include "platform/platform.h"
#include "run/program_start.h"

char eepromfilename[parameter_field_size] = "EEPR8053.XXX";
char dlistkrvfilename[parameter_field_size] = "";
char dlistbfifilename[parameter_field_size] = "";
char dlisttrkfilename[parameter_field_size] = "";
char rwconfigadaptivefilename[parameter_field_size] = "ADAPTIVE.ADP";
char format_reserved_string[parameter_field_size] = "NO";
char altkorvafilename[parameter_field_size] = "            ";
char configfilename[parameter_field_size] = "CONF8053.XXX";
char korvafilename[parameter_field_size] = "KORVA.XXX";
char korva1filename[parameter_field_size] = "KORVA1.XXX";
char korva2filename[parameter_field_size] = "KORVA2.XXX";
char rwconfigfilename[parameter_field_size] = "RWCH8053.XXX";
char save_defectlist_string[parameter_field_size] = "NO";
char save_rwchannel_string[parameter_field_size] = "NO";
char spin_up_string[parameter_field_size] = "MANUFACTURE";

uint8_t format_reserved_flag = 0;
uint8_t spin_up_flag = 0;
uint8_t save_dlist_flag = 0;

char filebuf[control_file_read_size + 1];
uint16_t Mynum_bytes = 0;
int16_t filehandle = 0;
const char* filenameptr = nullptr;
char* prevbufptr = nullptr;
char TempRevisionString[parameter_field_size] = "";

namespace {

const char default_control_file_name[] = "QUORVEX.CFG";

constexpr char CR = 0x0D;
constexpr char LF = 0x0A;

// One parameter line: its label field (52 characters, so that "= " lands in
// columns 52 and 53), the key the reader searches for, and the global.
struct parameter_line {
    const char* label;
    const char* key;
    char* value;
};

const parameter_line parameter_lines[15] = {
    {"1.  UPDATE EEPROM                                   ", "UPDATE EEPROM", eepromfilename},
    {"2.  RESTORE DEFECT LIST IN KORVA FORMAT             ", "RESTORE DEFECT LIST IN KORVA FORMAT", dlistkrvfilename},
    {"3.  RESTORE DEFECT LIST IN BYTES FROM INDEX FORMAT  ", "RESTORE DEFECT LIST IN BYTES FROM INDEX FORMAT",
     dlistbfifilename},
    {"4.  RESTORE DEFECT LIST AS TRACK IMAGE FORMAT       ", "RESTORE DEFECT LIST AS TRACK IMAGE FORMAT",
     dlisttrkfilename},
    {"5.  RESTORE READ WRITE CONFIGURATION FILE           ", "RESTORE READ WRITE CONFIGURATION FILE",
     rwconfigadaptivefilename},
    {"6.  FORMAT RESERVED AREAS  (YES/NO)                 ", "FORMAT RESERVED AREAS", format_reserved_string},
    {"7.  ALTERNATE DOWNLOAD AND EXECUTE PRIMARY FILE     ", "ALTERNATE DOWNLOAD AND EXECUTE PRIMARY FILE",
     altkorvafilename},
    {"8.  DOWNLOAD AND SAVE CONFIGURATION FILE            ", "DOWNLOAD AND SAVE CONFIGURATION FILE", configfilename},
    {"9.  DOWNLOAD AND SAVE PRIMARY FILE                  ", "DOWNLOAD AND SAVE PRIMARY FILE", korvafilename},
    {"10. DOWNLOAD AND SAVE PRIMARY OVERLAY 1 FILE        ", "DOWNLOAD AND SAVE PRIMARY OVERLAY 1 FILE",
     korva1filename},
    {"11. DOWNLOAD AND SAVE PRIMARY OVERLAY 2 FILE        ", "DOWNLOAD AND SAVE PRIMARY OVERLAY 2 FILE",
     korva2filename},
    {"12. DOWNLOAD AND SAVE READ WRITE CONFIGURATION FILE ", "DOWNLOAD AND SAVE READ WRITE CONFIGURATION FILE",
     rwconfigfilename},
    {"13. SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO) ", "SAVE DEFECT LIST AND MANUFACTURE DATA: (YES/NO)",
     save_defectlist_string},
    {"14. SAVE READ WRITE CONFIGURATION FILE:    (YES/NO) ", "SAVE READ WRITE CONFIGURATION FILE:    (YES/NO)",
     save_rwchannel_string},
    {"15. SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER)      ", "SPIN-UP SPIN-DOWN (MANUFACTURE / CUSTOMER)",
     spin_up_string},
};

bool ends_line(char c) { return c == CR || c == LF || c == '\0'; }

// A value longer than a field holds is cut to the field.
void set_field(char* field, const char* value)
{
    std::size_t length = std::strlen(value);
    if (length > parameter_field_size - 1)
        length = parameter_field_size - 1;
    std::memcpy(field, value, length);
    field[length] = '\0';
}

// The label search: from prevbufptr on, so labels must come in the file's order.
char* find_key(const char* key) { return std::strstr(prevbufptr, key); }

void set_yes_no(char* field, const char* value)
{
    set_field(field, value != nullptr && std::strcmp(value, "YES") == 0 ? "YES" : "NO");
}

void parse_parameter(int line, char* value)
{
    char* field = parameter_lines[line - 1].value;
    switch (line) {
    case 6:
        set_yes_no(field, value);
        format_reserved_flag = field[0] == 'Y' ? 1 : 0;
        break;
    case 13:
        set_yes_no(field, value);
        save_dlist_flag = 0;
        break;
    case 14: set_yes_no(field, value); break;
    case 15:
        if (value == nullptr)
            break;
        spin_up_flag = 0x00;
        set_field(field, value);
        if (field[0] >= 'a' && field[0] <= 'z')
            field[0] = static_cast<char>(field[0] - 'a' + 'A');
        if (std::strcmp(field, "MANUFACTURE") == 0)
            spin_up_flag = MFG;
        if (std::strcmp(field, "CUSTOMER") == 0)
            spin_up_flag = CUST;
        break;
    default: set_field(field, value != nullptr ? value : ""); break;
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
    filenameptr = default_control_file_name;
    int handle = dos_open_read(filenameptr);
    if (handle != -1) {
        dos_close(handle);
        return;
    }
    save_control_file(filenameptr);
}

void save_control_file(const char* name)
{
    std::FILE* stream = dos_fopen(name, "w");
    if (stream == nullptr) {
        con_printf("\nCan't open configuration file %s; exiting QUORVEX program\n", name);
        exitroutine();
    }
    write_control_file(stream);
    dos_fclose(stream);
}

void write_control_file(std::FILE* stream)
{
    std::fprintf(stream, "          QUORVEX CONFIGURATION DATA FILE                   \n");
    std::fprintf(stream, "programmer %s  date: %s         \n", CreditText, RevisionDateYear);
    std::fprintf(stream, "Control Revision Number = %s    Code Revision Number = %s    \n", ConfigRevisionString,
                 CodeRevisionString);
    std::fprintf(stream, "\n");
    for (const parameter_line& line : parameter_lines)
        std::fprintf(stream, "%s= %s\n", line.label, line.value);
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
    int count = dos_read(filehandle, filebuf, control_file_read_size);
    if (count < 0) {
        con_printf("\nCan't read control file %s; exiting QUORVEX program\n", filenameptr);
        dos_close(filehandle);
        exitroutine();
    }
    dos_close(filehandle);
    Mynum_bytes = static_cast<uint16_t>(count);

    blank_screen();
    putcur(0, 1, 0);
    for (unsigned n = 0; n < Mynum_bytes; ++n) {
        if (filebuf[n] >= 'a' && filebuf[n] <= 'z')
            filebuf[n] = static_cast<char>(filebuf[n] - 'a' + 'A');
        con_printf("%c", filebuf[n]);
    }
    prevbufptr = filebuf;
    if (char* found = find_key("REVISION NUMBER")) {
        char* value = get_filename(found);
        set_field(TempRevisionString, value != nullptr ? value : "");
    }
    if (std::strcmp(TempRevisionString, ConfigRevisionString) != 0) {
        con_printf("Configuration File is out of date, Reconstruct new file!\n");
        con_printf("Required version = Revision %s\n", ConfigRevisionString);
        con_printf("File version is  = Revision %s\n", TempRevisionString);
        con_printf("Exiting Quorvex\n");
        exitroutine();
    }

    for (int line = 1; line <= 15; ++line) {
        char* found = find_key(parameter_lines[line - 1].key);
        if (found == nullptr)
            continue;
        parse_parameter(line, get_filename(found));
    }
}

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
        prevbufptr = p + 1;
    }
    return value;
}
