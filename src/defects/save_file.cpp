#include "defects/save_file.h"

#include <cstdio>
#include <cstring>

#include "buffers/buffers.h"
#include "console/console.h"
#include "hostadapter/discovery.h"
#include "platform/platform.h"

namespace {

constexpr int NAME_SIZE = 80;

const uint8_t* buffer_start(int8_t buf) { return buf == 'B' ? bufb : bufa; }

// 1 when the file exists and holds exactly those bytes, 0 when it holds
// others, -1 when there is none to read.  `blank` says whether what it
// holds is all zeros.
int same_contents(const char* name, const uint8_t* data, uint32_t length, bool& blank)
{
    const int handle = dos_open_read(name);
    if (handle == -1)
        return -1;
    uint8_t chunk[512];
    uint32_t at = 0;
    bool same = true;
    blank = true;
    for (;;) {
        const int got = dos_read(handle, chunk, sizeof chunk);
        if (got <= 0)
            break;
        for (int i = 0; i < got; ++i) {
            if (chunk[i] != 0)
                blank = false;
            if (at + uint32_t(i) >= length || chunk[i] != data[at + uint32_t(i)])
                same = false;
        }
        at += uint32_t(got);
    }
    dos_close(handle);
    return same && at == length ? 1 : 0;
}

}  // namespace

void backup_file_name(const char* name, char* out)
{
    std::snprintf(out, NAME_SIZE, "%s", name);
    char* dot = std::strrchr(out, '.');
    const std::size_t length = std::strlen(out);
    if (dot == nullptr) {
        if (length + 2 < std::size_t(NAME_SIZE))
            std::strcat(out, ".~");
        return;
    }
    if (std::strlen(dot + 1) >= 3)
        out[length - 1] = '~';
    else if (length + 1 < std::size_t(NAME_SIZE))
        std::strcat(out, "~");
}

bool buffer_is_blank(int8_t buf, uint32_t length)
{
    const uint8_t* data = buffer_start(buf);
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

int write_save_file(const char* name, int8_t buf, uint32_t length)
{
    const uint8_t* data = buffer_start(buf);
    char temporary_file_name[TEMPORARY_NAME_SIZE];
    const int written = write_temporary_file(name, data, length, temporary_file_name);
    if (written == FILE_CANT_OPEN)
        return SAVE_CANT_OPEN;
    if (written != FILE_WRITTEN)
        return SAVE_CANT_WRITE;
    bool old_blank = true;
    if (same_contents(name, data, length, old_blank) == 0 && !old_blank) {
        char backup[NAME_SIZE];
        backup_file_name(name, backup);
        if (dos_rename(name, backup) != 0) {
            dos_delete(temporary_file_name);
            return SAVE_CANT_WRITE;
        }
        con_printf("\nPrevious %s kept as %s\n", name, backup);
    }
    if (dos_rename(temporary_file_name, name) != 0) {
        dos_delete(temporary_file_name);
        return SAVE_CANT_WRITE;
    }
    return SAVE_DONE;
}

void save_file_or_exit(const char* name, int8_t buf, uint32_t length)
{
    const int saved = write_save_file(name, buf, length);
    if (saved == SAVE_CANT_OPEN) {
        con_printf("\nCan't open %s; exiting QUORVEX program\n", name);
        exitroutine();
    }
    if (saved != SAVE_DONE) {
        con_printf("\nCan't write %s; exiting QUORVEX program\n", name);
        exitroutine();
    }
}
