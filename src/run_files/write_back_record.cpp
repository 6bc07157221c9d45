#include "run_files/write_back_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buffers/buffers.h"
#include "platform/platform.h"

namespace {

// One line a record: the item's number, a blank, the file's name.
constexpr int RECORD_FILE_SIZE = RUN_FILE_COUNT * (PARAMETER_FIELD_SIZE + 4);

using records = char[RUN_FILE_COUNT][PARAMETER_FIELD_SIZE];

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
        char* blank = nullptr;
        const long item = std::strtol(line, &blank, 10);
        if (blank != line && *blank == ' ' && item >= 0 && item < RUN_FILE_COUNT && blank[1] != '\0')
            std::snprintf(out[item], PARAMETER_FIELD_SIZE, "%s", blank + 1);
        if (end == nullptr)
            break;
        line = end + 1;
    }
}

// The file holding the records, written whole under a temporary name and
// renamed; removed when there are none.
void write_records(const records& in)
{
    char text[RECORD_FILE_SIZE + 1];
    int length = 0;
    for (int item = 0; item < RUN_FILE_COUNT; ++item)
        if (in[item][0] != '\0')
            length += std::snprintf(text + length, sizeof text - std::size_t(length), "%d %s\n", item, in[item]);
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

void write_back_begun(run_file item, const char* name)
{
    records r;
    read_records(r);
    std::snprintf(r[item], PARAMETER_FIELD_SIZE, "%s", name);
    write_records(r);
}

void write_back_read_back(run_file item)
{
    records r;
    read_records(r);
    if (r[item][0] == '\0')
        return;
    r[item][0] = '\0';
    write_records(r);
}

bool write_back_cut_short(run_file item, char* name)
{
    records r;
    read_records(r);
    std::snprintf(name, PARAMETER_FIELD_SIZE, "%s", r[item]);
    return name[0] != '\0';
}
