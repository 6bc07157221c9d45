// Files by name in the current directory, on the host's file system.  DOS
// names are not case-sensitive: a name that does not exist as typed is
// looked for in the directory without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace {

std::set<int> open_handles;
std::string hidden_file;

std::string full_path(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : full.string();
}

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

bool hidden(const std::string& host)
{
    if (hidden_file.empty())
        return false;
    const std::string full = full_path(host);
    return full == hidden_file || full == hidden_file + ".tmp" || full == hidden_file + ".journal";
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

// A file written is on the disk before it is closed: a save reported as
// done must survive a power loss.
int commit_and_close(std::FILE* f)
{
    const bool committed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    const int closed = std::fclose(f);
    return committed && closed == 0 ? 0 : EOF;
}

int text_close(void* cookie) { return commit_and_close(static_cast<std::FILE*>(cookie)); }

// The folder's entries (a new file, a rename) on the disk.
bool commit_folder_of(const std::string& host)
{
    std::string folder = std::filesystem::path(host).parent_path().string();
    if (folder.empty())
        folder = ".";
    const int h = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (h < 0)
        return false;
    const bool committed = fsync(h) == 0;
    close(h);
    return committed;
}

}  // namespace

std::FILE* dos_fopen(const char* name, const char* mode)
{
    if (!name || !*name)
        return nullptr;
    const bool text = std::strchr(mode, 'b') == nullptr;
    const bool writing = std::strchr(mode, 'w') != nullptr;
    const std::string host = host_name(name);
    if (hidden(host))
        return nullptr;
    std::FILE* f = std::fopen(host.c_str(), writing ? "wb" : "rb");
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
    const std::string host = host_name(name);
    if (hidden(host))
        return -1;
    const int h = open(host.c_str(), O_RDONLY);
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

int dos_fclose(std::FILE* f)
{
    // Text streams commit in their own close; a stream opened for writing
    // has a descriptor that fsync takes, one opened for reading gets EINVAL
    // or nothing to do.
    if (fileno(f) < 0 || (fcntl(fileno(f), F_GETFL) & O_ACCMODE) == O_RDONLY)
        return std::fclose(f);
    return commit_and_close(f);
}

int dos_rename(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to)
        return -1;
    const std::string host_from = host_name(from), host_to = host_name(to);
    if (hidden(host_from) || hidden(host_to))
        return -1;
    // The file's own entry first, then the rename: only a rename on the disk
    // makes the new contents final.
    if (!commit_folder_of(host_from))
        return -1;
    if (std::rename(host_from.c_str(), host_to.c_str()) != 0)
        return -1;
    return commit_folder_of(host_to) ? 0 : -1;
}

int dos_delete(const char* name)
{
    if (!name || !*name)
        return -1;
    const std::string host = host_name(name);
    if (hidden(host))
        return -1;
    return std::remove(host.c_str()) == 0 ? 0 : -1;
}

void dos_close_all_files()
{
    std::fflush(nullptr);
    for (int h : open_handles)
        close(h);
    open_handles.clear();
}

void dos_hide_host_file(const char* path) { hidden_file = path != nullptr && *path ? full_path(path) : ""; }
