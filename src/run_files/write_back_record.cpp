#include "run_files/write_back_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers.h"
#include "platform/platform.h"
#include "run_files/save_file.h"

namespace {

// One line a record: the item's number, the drive's serial number ('-'
// when not known), the file's name, a blank between each.
constexpr char UNKNOWN_SERIAL[] = "-";
constexpr int RECORD_FILE_SIZE = RUN_FILE_COUNT * (SERIAL_NUMBER_SIZE + PARAMETER_FIELD_SIZE + 5);

struct record {
    char serial[SERIAL_NUMBER_SIZE];
    char name[PARAMETER_FIELD_SIZE];
};
using records = record[RUN_FILE_COUNT];

// The record in `line`, when it is one.
void read_record(char* line, records& out)
{
    char* blank = nullptr;
    const long item = std::strtol(line, &blank, 10);
    if (blank == line || *blank != ' ' || item < 0 || item >= RUN_FILE_COUNT)
        return;
    char* serial = blank + 1;
    char* name = std::strchr(serial, ' ');
    if (name == nullptr || name == serial || name - serial >= SERIAL_NUMBER_SIZE || name[1] == '\0')
        return;
    *name++ = '\0';
    record& r = out[item];
    std::snprintf(r.serial, sizeof r.serial, "%s", std::strcmp(serial, UNKNOWN_SERIAL) == 0 ? "" : serial);
    std::snprintf(r.name, sizeof r.name, "%s", name);
}

// The records the file holds; none when there is no file.  A line that is
// no record is passed over.
void read_records(records& out)
{
    std::memset(out, 0, sizeof out);
    char text[RECORD_FILE_SIZE + 1] = {};
    const int handle = dos_open_read(WRITE_BACK_FILE);
    if (handle == -1)
        return;
    const int got = dos_read(handle, text, RECORD_FILE_SIZE);
    dos_close(handle);
    if (got <= 0)
        return;
    text[got] = '\0';
    for (char* line = text; *line != '\0';) {
        char* end = std::strchr(line, '\n');
        if (end != nullptr)
            *end = '\0';
        read_record(line, out);
        if (end == nullptr)
            break;
        line = end + 1;
    }
}

// True when a file of the run goes by the record's name (a list named so
// in the control file): the record is then never written over it.
bool name_of_a_run_file()
{
    for (int file = 0; file < RUN_FILE_COUNT; ++file)
        if (named(run_file_names[file]) && names_write_back_file(run_file_names[file]))
            return true;
    return false;
}

// The file holding the records, written whole under a temporary name and
// renamed; removed when there are none.
void write_records(const records& in)
{
    if (name_of_a_run_file())
        return;
    char text[RECORD_FILE_SIZE + 1];
    int length = 0;
    for (int item = 0; item < RUN_FILE_COUNT; ++item)
        if (in[item].name[0] != '\0')
            length += std::snprintf(text + length, sizeof text - std::size_t(length), "%d %s %s\n", item,
                                    in[item].serial[0] != '\0' ? in[item].serial : UNKNOWN_SERIAL, in[item].name);
    if (length == 0) {
        dos_delete(WRITE_BACK_FILE);
        return;
    }
    char temporary_file_name[TEMPORARY_NAME_SIZE];
    if (write_temporary_file(WRITE_BACK_FILE, reinterpret_cast<const uint8_t*>(text), uint32_t(length),
                             temporary_file_name) == FILE_WRITTEN &&
        dos_rename(temporary_file_name, WRITE_BACK_FILE) != 0)
        dos_delete(temporary_file_name);
}

}  // namespace

void write_back_begun(run_file item, const char* name, const char* serial)
{
    records r;
    read_records(r);
    std::snprintf(r[item].serial, sizeof r[item].serial, "%s", serial);
    std::snprintf(r[item].name, sizeof r[item].name, "%s", name);
    write_records(r);
}

void write_back_read_back(run_file item, const char* serial)
{
    records r;
    read_records(r);
    if (r[item].name[0] == '\0' || std::strcmp(r[item].serial, serial) != 0)
        return;
    r[item].name[0] = '\0';
    write_records(r);
}

bool write_back_recorded(run_file item)
{
    records r;
    read_records(r);
    return r[item].name[0] != '\0';
}

bool write_back_cut_short(run_file item, const char* serial, char* name, char* recorded_serial)
{
    records r;
    read_records(r);
    const record& of_item = r[item];
    if (of_item.name[0] == '\0' || (serial[0] != '\0' && std::strcmp(of_item.serial, serial) != 0))
        return false;
    std::snprintf(name, PARAMETER_FIELD_SIZE, "%s", of_item.name);
    std::snprintf(recorded_serial, SERIAL_NUMBER_SIZE, "%s", of_item.serial);
    return true;
}
