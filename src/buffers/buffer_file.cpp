// Loading a file into a data buffer, and writing one from it.
#include "buffers/buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostadapter/discovery.h"
#include "platform/platform.h"

uint32_t loaded_bytes = 0;
uint8_t load_file_longer = 0;

bool temporary_name_of(const char* filename, char* temp)
{
    const std::size_t length = std::strlen(filename);
    if (length + 5 > temporary_name_size)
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

int load_buffer_file(const char* filename, int8_t buf, uint16_t start, uint16_t readlength)
{
    loaded_bytes = 0;
    load_file_longer = 0;
    const int handle = dos_open_read(filename);
    if (handle == -1)
        return -1;
    uint8_t* base = buf == 'B' ? bufb : bufa;
    const uint32_t wanted = readlength == whole_buffer ? buffer_bytes : readlength;
    // The window from `start` wraps at the buffer's end: two reads at most.
    while (loaded_bytes < wanted) {
        const uint32_t at = (start + loaded_bytes) % buffer_bytes;
        const uint32_t run = std::min(wanted - loaded_bytes, buffer_bytes - at);
        const int got = dos_read(handle, base + at, unsigned(run));
        if (got < 0) {
            dos_close(handle);
            return -1;
        }
        loaded_bytes += uint32_t(got);
        if (uint32_t(got) < run)
            break;
    }
    if (loaded_bytes == wanted) {
        uint8_t past = 0;
        const int got = dos_read(handle, &past, 1);
        if (got < 0) {
            dos_close(handle);
            return -1;
        }
        load_file_longer = got > 0 ? 1 : 0;
    }
    return dos_close(handle) == 0 ? 0 : -1;
}

int save_buffer_file(const char* filename, int8_t buf, uint16_t length)
{
    char temporary_file_name[temporary_name_size];
    if (!temporary_name_of(filename, temporary_file_name))
        return 1;
    std::FILE* stream = dos_fopen(temporary_file_name, "wb");
    if (stream == nullptr)
        return 1;
    const uint8_t* base = buf == 'B' ? bufb : bufa;
    const std::size_t written = std::fwrite(base, 1, length, stream);
    const int closed = dos_fclose(stream);
    if (written != length || closed != 0 || dos_rename(temporary_file_name, filename) != 0) {
        dos_delete(temporary_file_name);
        return 2;
    }
    return 0;
}
