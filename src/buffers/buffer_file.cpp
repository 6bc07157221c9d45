// Loading a file into a data buffer, and writing one from it.
#include "buffers/buffers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

uint32_t loaded_bytes = 0;
uint8_t load_file_longer = 0;

int load_buffer_file(const char* filename, int8_t buf, uint16_t start, uint16_t readlength)
{
    loaded_bytes = 0;
    load_file_longer = 0;
    const int handle = dos_open_read(filename);
    if (handle == -1)
        return -1;
    uint8_t* base = buffer_of(buf);
    const uint32_t wanted = readlength == WHOLE_BUFFER ? BUFFER_BYTES : readlength;
    // The window from `start` wraps at the buffer's end: two reads at most.
    while (loaded_bytes < wanted) {
        // The offset is taken modulo 64 KB: start FFF0h with readlength 20h gives a run of 10h
        // bytes at FFF0h, then 10h more at offset 0.
        const uint32_t at = (start + loaded_bytes) % BUFFER_BYTES;
        const uint32_t run = std::min(wanted - loaded_bytes, BUFFER_BYTES - at);
        const int got = dos_read(handle, base + at, unsigned(run));
        if (got < 0) {
            dos_close(handle);
            return -1;
        }
        loaded_bytes += uint32_t(got);
        // A short read is taken as the end of the file and still counts as success, so a caller
        // learns the real length from loaded_bytes.
        if (uint32_t(got) < run)
            break;
    }
    // Only a full load can leave file data behind, so one more byte is read into a local, not the
    // buffer. A readlength of 0 also comes here and so tells whether the file is empty.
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

int write_temporary_file(const char* filename, const uint8_t* data, uint32_t length, char* temp)
{
    if (!temporary_name_of(filename, temp))
        return FILE_CANT_OPEN;
    std::FILE* stream = dos_fopen(temp, "wb");
    if (stream == nullptr)
        return FILE_CANT_OPEN;
    const std::size_t written = std::fwrite(data, 1, length, stream);
    const int closed = dos_fclose(stream);
    // Buffered data may reach the disk only at the close, so a full disk can show in either
    // result; both must be good before the temporary file is kept.
    if (written != length || closed != 0) {
        dos_delete(temp);
        return FILE_CANT_WRITE;
    }
    return FILE_WRITTEN;
}
