/*
 * Fills a name field from the console; the default must lie outside that field, which is
 * overwritten first.
 */
#include "defects/file_name_prompt.h"

#include <cstring>

#include "console/console.h"
#include "run/control_file.h"

void read_file_name(char* field, const char* prompt, const char* default_name)
{
    con_printf("%s", prompt);
    get_line_and_line_feed(field, PARAMETER_FIELD_SIZE);
    if (field[0] == '\0')
        std::strcpy(field, default_name);
}
