// Files by name in the current directory, on the host's file system.  DOS
// names are not case-sensitive: a name that does not exist as typed is
// looked for in the directory without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace {

std::set<int> open_handles;

std::string host_name(const char* name)
{
    if (access(name, F_OK) == 0 || std::strchr(name, '/'))
        return name;
    std::string found = name;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir))
            if (strcasecmp(e->d_name, name) == 0) {
                found = e->d_name;
                break;
            }
        closedir(dir);
    }
    return found;
}

// Text mode: every line feed written goes out as CR LF.
ssize_t text_write(void* cookie, const char* data, size_t size)
{
    std::FILE* f = static_cast<std::FILE*>(cookie);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && std::fputc('\r', f) == EOF)
            return -1;
        if (std::fputc(data[i], f) == EOF)
            return -1;
    }
    return ssize_t(size);
}

int text_close(void* cookie) { return std::fclose(static_cast<std::FILE*>(cookie)); }

}  // namespace

std::FILE* dos_fopen(const char* name, const char* mode)
{
    if (!name || !*name)
        return nullptr;
    const bool text = std::strchr(mode, 'b') == nullptr;
    const bool writing = std::strchr(mode, 'w') != nullptr;
    std::FILE* f = std::fopen(host_name(name).c_str(), writing ? "wb" : "rb");
    if (f && text && writing) {
        cookie_io_functions_t io{};
        io.write = text_write;
        io.close = text_close;
        std::FILE* wrapped = fopencookie(f, "w", io);
        if (!wrapped) {
            std::fclose(f);
            return nullptr;
        }
        f = wrapped;
    }
    return f;
}

int dos_open_read(const char* name)
{
    if (!name || !*name)
        return -1;
    const int h = open(host_name(name).c_str(), O_RDONLY);
    if (h >= 0)
        open_handles.insert(h);
    return h;
}

int dos_read(int handle, void* buffer, unsigned bytes)
{
    unsigned total = 0;
    while (total < bytes) {
        const ssize_t n = read(handle, static_cast<char*>(buffer) + total, bytes - total);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += unsigned(n);
    }
    return int(total);
}

int dos_close(int handle)
{
    open_handles.erase(handle);
    return close(handle) == 0 ? 0 : -1;
}

int dos_fclose(std::FILE* f) { return std::fclose(f); }

int dos_rename(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return -1;
    return std::rename(host_name(from).c_str(), host_name(to).c_str()) == 0 ? 0 : -1;
}

int dos_delete(const char* name)
{
    if (!name || !*name)
        return -1;
    return std::remove(host_name(name).c_str()) == 0 ? 0 : -1;
}

void dos_close_all_files()
{
    std::fflush(nullptr);
    for (int h : open_handles)
        close(h);
    open_handles.clear();
}
