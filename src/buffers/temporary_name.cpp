// The name a file is written under before it takes its own.
#include "buffers/buffers.h"

#include <cstring>

bool temporary_name_of(const char* filename, char* temp)
{
    const std::size_t length = std::strlen(filename);
    if (length + 5 > TEMPORARY_NAME_SIZE)
        return false;
    std::memcpy(temp, filename, length + 1);
    // The extension is the part after the last dot of the last name.
    char* name = temp;
    for (char* p = temp; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        dot = temp + length;
    std::strcpy(dot, ".$$$");
    return true;
}
