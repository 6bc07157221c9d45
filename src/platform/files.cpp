// Files by DOS name in the bench folder (the current directory), on the
// host's file system: the names as platform/dos_names.h maps them.  Only
// regular files are served: a FIFO, a device or a folder of that name is no
// file to the program (it would block an open, or never end a read), so an
// open of one fails as for a missing file, and it is never renamed or
// deleted.  With a store beneath the service (dos_serve_files_from) the
// files are the store's, by the same names and the same rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

std::set<int> open_handles;
std::string hidden_file;
DosFileStore* store = nullptr;
// The handles of files opened from the store: their streams and names, by
// handle.
struct StoreHandle {
    std::FILE* stream;
    std::string name;
};
std::map<int, StoreHandle> store_handles;
int next_store_handle = 5;

// Files served from a store leave the disk as it is, so each name's full
// path there is looked up once.
std::map<std::string, std::string> full_paths_in_store;

std::string full_path(const std::string& path)
{
    if (store)
        if (const auto known = full_paths_in_store.find(path); known != full_paths_in_store.end())
            return known->second;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    const std::string found = ec ? path : full.string();
    if (store)
        full_paths_in_store[path] = found;
    return found;
}

// False when the name exists and is not a regular file.
bool regular_or_missing(const std::string& host)
{
    if (store)
        return store->kind(host) != DosFileStore::Kind::other;
    struct stat st {};
    return stat(host.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// The read-only attribute: no write permission for anyone.
bool read_only(const std::string& host)
{
    struct stat st {};
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Opened without waiting (a FIFO's open would wait for its other end), and
// kept only when it is a regular file.
int open_regular(const std::string& host, int flags)
{
    if (!regular_or_missing(host) || ((flags & O_ACCMODE) != O_RDONLY && read_only(host)))
        return -1;
    const int fd = open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The image, its journal and the temporaries it is written through
// (IMAGE.XXXXXX, six letters and digits).
bool hidden(const std::string& host)
{
    if (hidden_file.empty())
        return false;
    const std::string full = full_path(host);
    const std::size_t n = hidden_file.size();
    const bool temporary = full.size() == n + 7 && full.compare(0, n, hidden_file) == 0 && full[n] == '.' &&
                           std::all_of(full.begin() + std::ptrdiff_t(n + 1), full.end(), letter_or_digit);
    return full == hidden_file || full == hidden_file + ".journal" || temporary;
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
// done must survive a power loss.  A stream of the store is its own disk.
int commit_and_close(std::FILE* f)
{
    if (fileno(f) < 0)
        return std::fclose(f);
    const bool committed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    const int closed = std::fclose(f);
    return committed && closed == 0 ? 0 : EOF;
}

int text_close(void* cookie) { return commit_and_close(static_cast<std::FILE*>(cookie)); }

// The folder's entries (a new file, a rename) on the disk.
bool commit_folder_of(const std::string& host)
{
    const std::filesystem::path folder = std::filesystem::path(host).parent_path();
    const int h = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (h < 0)
        return false;
    const bool committed = fsync(h) == 0;
    close(h);
    return committed;
}

}  // namespace

std::FILE* dos_fopen(const char* name, const char* mode)
{
    std::string host;
    if (!dos_host_name(name, host) || hidden(host))
        return nullptr;
    const bool text = std::strchr(mode, 'b') == nullptr;
    const bool writing = std::strchr(mode, 'w') != nullptr;
    std::FILE* f = nullptr;
    if (store) {
        if (!regular_or_missing(host) || !(f = store->open(host, writing)))
            return nullptr;
    } else {
        const int fd = open_regular(host, writing ? O_WRONLY | O_CREAT : O_RDONLY);
        if (fd < 0)
            return nullptr;
        if (writing && ftruncate(fd, 0) != 0) {
            close(fd);
            return nullptr;
        }
        f = fdopen(fd, writing ? "wb" : "rb");
        if (!f) {
            close(fd);
            return nullptr;
        }
    }
    if (text && writing) {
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
    std::string host;
    if (!dos_host_name(name, host) || hidden(host))
        return -1;
    if (store) {
        std::FILE* f = regular_or_missing(host) ? store->open(host, false) : nullptr;
        if (!f)
            return -1;
        store_handles[next_store_handle] = {f, host};
        return next_store_handle++;
    }
    const int h = open_regular(host, O_RDONLY);
    if (h >= 0)
        open_handles.insert(h);
    return h;
}

int dos_read(int handle, void* buffer, unsigned bytes)
{
    if (const auto s = store_handles.find(handle); s != store_handles.end()) {
        const std::size_t n = std::fread(buffer, 1, bytes, s->second.stream);
        return std::ferror(s->second.stream) ? -1 : int(n);
    }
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
    if (const auto s = store_handles.find(handle); s != store_handles.end()) {
        std::FILE* f = s->second.stream;
        store_handles.erase(s);
        return std::fclose(f) == 0 ? 0 : -1;
    }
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
    std::string host_from, host_to;
    if (!dos_host_name(from, host_from) || !dos_host_name(to, host_to) || hidden(host_from) || hidden(host_to))
        return -1;
    if (store) {
        if (store->kind(host_from) != DosFileStore::Kind::regular || !regular_or_missing(host_to))
            return -1;
        return store->rename(host_from, host_to);
    }
    struct stat st {};
    if (stat(host_from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !regular_or_missing(host_to) ||
        read_only(host_to))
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
    std::string host;
    if (!dos_host_name(name, host) || hidden(host) || !regular_or_missing(host))
        return -1;
    if (store)
        return store->remove(host);
    if (read_only(host))
        return -1;
    return std::remove(host.c_str()) == 0 ? 0 : -1;
}

int dos_truename(const char* name, char* out, unsigned size)
{
    std::string host;
    if (!dos_host_name(name, host))
        return -1;
    std::string full = "C:\\";
    for (const char c : host)
        full += c == '/' ? '\\' : char(std::toupper(static_cast<unsigned char>(c)));
    if (full.size() >= size)
        return -1;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 0;
}

int dos_get_file_time(int handle, uint16_t* date, uint16_t* time)
{
    std::time_t when = -1;
    if (const auto s = store_handles.find(handle); s != store_handles.end()) {
        when = store->modified(s->second.name);
    } else {
        struct stat st {};
        if (fstat(handle, &st) == 0)
            when = st.st_mtime;
    }
    struct tm local {};
    if (when == -1 || localtime_r(&when, &local) == nullptr)
        return -1;
    // DOS dates begin in 1980.
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    *date = uint16_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return 0;
}

void dos_close_all_files()
{
    std::fflush(nullptr);
    for (int h : open_handles)
        close(h);
    open_handles.clear();
    for (const auto& [handle, h] : store_handles)
        std::fclose(h.stream);
    store_handles.clear();
}

void dos_hide_host_file(const char* path) { hidden_file = path != nullptr && *path ? full_path(path) : ""; }

void dos_serve_files_from(DosFileStore* s)
{
    store = s;
    full_paths_in_store.clear();
}

DosFileStore* dos_file_store() { return store; }
