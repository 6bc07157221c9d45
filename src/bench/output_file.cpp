/*
 * Opens a path by one of three routes, each ending in one FILE pointer: a duplicate of an own
 * descriptor, a direct open, or a temporary beside the target. A non-empty temporary_ tells
 * commit() and discard() that there is a name to rename or unlink. The calls go open(), write(),
 * commit(); whatever is not committed is dropped by the next open() or by the destructor. A failed
 * write is not reported by write() itself: it stays marked in the stream until commit() looks.
 */
#include "bench/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace bench {

namespace {

namespace fs = std::filesystem;

// The bench's own stream a path names (/dev/stdout, /dev/fd/2,
// /proc/self/fd/1): written through a duplicate of that descriptor, so that
// what goes there follows the bench's own output rather than starting over
// at the beginning of the file behind it.  -1: none.
int own_stream(const std::string& path)
{
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        // At most four digits pass, so the number cannot overflow: /dev/fd/12 gives 1, then 1 * 10
        // + 2 = 12.
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 4)
            continue;
        int fd = 0;
        for (std::size_t i = n; i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9')
                return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

// The file a path comes to once every symlink on the way is followed, also
// one that points at a file not there yet.
std::string follow_links(const std::string& path)
{
    fs::path p = path;
    std::error_code ec;
    // The limit of 40 hops ends the walk on links that point at each other.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec)
            break;
        // A relative target counts from the link's own directory: /a/link pointing at b comes to
        // /a/b.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.string();
}

std::FILE* open_stream(int fd)
{
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f && fd >= 0) {
        // close() may change errno, and open() still has to report why fdopen() failed.
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return f;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error)
{
    discard();
    target_.clear();
    temporary_.clear();
    int fd = -1;
    struct stat st {};
    if (const int own = own_stream(path); own >= 0) {
        // Numbered 3 or above, the duplicate never takes a standard stream's number, and closing
        // it leaves the bench's own stream open.
        fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
    } else if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO waits here for its reader, as any writer into one does.
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // With the links followed first, the later rename replaces the file and not the link to
        // it.
        target_ = follow_links(path);
        fd = create_temporary(target_, temporary_, 0666);
        if (fd < 0)
            temporary_.clear();
        else if (::stat(target_.c_str(), &st) == 0)
            ::fchmod(fd, st.st_mode & 07777);  // a file replaced keeps its permissions
    }
    file_ = open_stream(fd);
    if (!file_) {
        error = std::strerror(errno ? errno : EIO);
        if (!temporary_.empty())
            ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
}

void OutputFile::write(const std::string& bytes)
{
    if (file_ && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

bool OutputFile::commit(std::string& error)
{
    if (!file_) {
        error = "not open";
        return false;
    }
    // Cleared so that an error flagged by an earlier write, whose reason is gone, is reported as
    // EIO and not with some stale errno.
    errno = 0;
    bool complete = std::fflush(file_) == 0 && !std::ferror(file_);
    int reason = errno;
    // The stream is closed even after a failed flush, but the first failure's reason is the one
    // kept.
    if (std::fclose(file_) != 0 && complete) {
        complete = false;
        reason = errno;
    }
    file_ = nullptr;
    // Taken out of the member before the rename, so temporary() is empty after commit() whichever
    // way it ends.
    const std::string temporary = std::move(temporary_);
    temporary_.clear();
    if (complete && !temporary.empty() && std::rename(temporary.c_str(), target_.c_str()) != 0) {
        complete = false;
        reason = errno;
    }
    if (!complete) {
        error = std::strerror(reason ? reason : EIO);
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void OutputFile::discard()
{
    // After commit() file_ is null, so the destructor leaves the finished file alone.
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error)
{
    OutputFile out;
    if (!out.open(path, error))
        return false;
    // Needs no check here, since commit() returns false for a failed write too.
    out.write(bytes);
    return out.commit(error);
}

int create_temporary(const std::string& target, std::string& name, mode_t mode)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".";
        // sizeof counts the terminating NUL, so 1 is taken off to draw from the 62 letters and
        // digits only.
        for (std::size_t i = 0; i < temporary_letters; ++i)
            name.push_back(letters[random() % (sizeof letters - 1)]);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name already taken is worth another try; any other failure goes back at once with
        // errno set for the caller.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool OutputIdentity::operator==(const OutputIdentity& other) const
{
    if (exists != other.exists)
        return false;
    // Device and inode match for two hard links to one file, where their paths would differ.
    return exists ? device == other.device && inode == other.inode : resolved == other.resolved;
}

OutputIdentity output_identity(const std::string& path)
{
    OutputIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::error_code ec;
    const fs::path followed = follow_links(path);
    // Resolves the part of the path that exists and tidies the rest, so that new/../a and a
    // compare equal when neither exists yet.
    const fs::path full = fs::weakly_canonical(fs::absolute(followed, ec), ec);
    id.resolved = ec ? followed.lexically_normal().string() : full.string();
    return id;
}

}  // namespace bench
