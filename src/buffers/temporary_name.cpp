// Where a name's extension begins, and the name a file is written under before it takes its own.
#include "buffers/buffers.h"

#include <cstring>

char* extension_dot(char* path)
{
    char* name = path;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return std::strrchr(name, '.');
}

bool temporary_name_of(const char* filename, char* temp)
{
    const std::size_t length = std::strlen(filename);
    if (length + 5 > TEMPORARY_NAME_SIZE)
        return false;
    std::memcpy(temp, filename, length + 1);
    char* dot = extension_dot(temp);
    if (dot == nullptr)
        dot = temp + length;
    std::strcpy(dot, ".$$$");
    return true;
}
