#include "fake_platform.h"

#include <cstdarg>
#include <cstring>

#include "console/console.h"
#include "hostadapter/exit.h"
#include "platform/platform.h"
#include "run/program_start.h"

std::jmp_buf fake_exit_point;

namespace {

const uint8_t* file_data = nullptr;
std::size_t file_size = 0;
std::size_t file_offset = 0;
constexpr int file_handle = 5;

}  // namespace

void fake_set_file(const uint8_t* data, std::size_t size)
{
    file_data = data;
    file_size = size;
    file_offset = 0;
}

int8_t inbyte = 0;
const char RevisionDateYear[] = "Feb. 23, 1993";
const char ConfigRevisionString[] = "1.2";
const char CodeRevisionString[] = "2.1";
const char CreditText[] = "the QUORVEX project";

void putcur(uint8_t, uint8_t, uint8_t) {}
void blank_screen() {}
void blank_line(uint8_t, uint8_t) {}

int con_printf(const char* format, ...)
{
    // The text is dropped, but the return value is still the full length, even beyond 512.
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n;
}

void con_puts(const char*) {}

void exitroutine(int status) { dos_exit(status); }

void dos_exit(int) { std::longjmp(fake_exit_point, 1); }

std::FILE* dos_fopen(const char*, const char*) { return nullptr; }

int dos_fclose(std::FILE* stream) { return std::fclose(stream); }

int dos_rename(const char*, const char*) { return -1; }

int dos_delete(const char*) { return -1; }

int dos_open_read(const char*)
{
    file_offset = 0;
    return file_data != nullptr ? file_handle : -1;
}

int dos_read(int handle, void* buffer, unsigned bytes)
{
    if (handle != file_handle)
        return -1;
    // With 10 bytes left and 4 asked for, 4 are copied; with 2 left, 2.
    std::size_t n = file_size - file_offset;
    if (n > bytes)
        n = bytes;
    if (n > 0)
        std::memcpy(buffer, file_data + file_offset, n);
    file_offset += n;
    return static_cast<int>(n);
}

int dos_close(int handle) { return handle == file_handle ? 0 : -1; }
