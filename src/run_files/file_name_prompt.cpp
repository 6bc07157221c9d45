#include "run_files/file_name_prompt.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "console/console.h"
#include "platform/platform.h"

char run_file_names[RUN_FILE_COUNT][PARAMETER_FIELD_SIZE] = {};

namespace {

constexpr const char* holds[RUN_FILE_COUNT] = {
    "defect list",       "defect list track image",
    "manufacture data",  "read write channel parameters",
    "adaptive data",     "EEPROM data",
    "primary code",      "alternate primary code",
    "configuration",     "primary overlay 1",
    "primary overlay 2",
};

}  // namespace

bool same_file_name(const char* a, const char* b)
{
    char true_a[128];
    char true_b[128];
    if (dos_truename(a, true_a, sizeof true_a) == 0 && dos_truename(b, true_b, sizeof true_b) == 0)
        return std::strcmp(true_a, true_b) == 0;
    return strcasecmp(a, b) == 0;
}

bool names_write_back_file(const char* name) { return same_file_name(name, WRITE_BACK_FILE); }

void note_run_file(run_file file, const char* name)
{
    std::snprintf(run_file_names[file], PARAMETER_FIELD_SIZE, "%s", name);
}

bool claim_run_file(run_file file, const char* name)
{
    if (names_write_back_file(name)) {
        con_printf("\n%s is kept for the record of the write-backs in progress\n", name);
        return false;
    }
    for (int other = 0; other < RUN_FILE_COUNT; ++other) {
        if (other == file || !named(run_file_names[other]) || !same_file_name(run_file_names[other], name))
            continue;
        con_printf("\n%s already holds the %s of this run\n", name, holds[other]);
        return false;
    }
    note_run_file(file, name);
    return true;
}

void read_file_name(run_file file, char* field, const char* prompt, const char* default_name)
{
    do {
        con_printf("%s", prompt);
        get_line_and_line_feed(field, PARAMETER_FIELD_SIZE);
        if (field[0] == '\0')
            std::strcpy(field, default_name);
    } while (!claim_run_file(file, field));
}
