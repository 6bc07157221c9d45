#include "bench/drive/image_store.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "bench/output_file.h"

namespace bench {

namespace {

std::string os_error(int e) { return std::strerror(e); }

// A symlinked image lives at the link's target.
std::string resolve(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : target.string();
}

std::string journal_name(const std::string& target) { return target + ".journal"; }

bool same_file(int fd, const std::string& name)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// The process that took the lock on `fd`'s file, as the kernel lists it:
//   "1: FLOCK  ADVISORY  WRITE 4711 08:01:131075 0 EOF"
// 0 when no lock is listed for the file.  The lock outlives its taker when a
// process it started still has the file open: the kernel then lists the
// taker's number, or 0, or its number in no namespace of ours (below 0).
long lock_taker(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string id, kind, mode, access, file;
        long pid = 0;
        in >> id >> kind >> mode >> access >> pid >> file;
        const auto colon = file.rfind(':');
        if (in && kind == "FLOCK" && colon != std::string::npos && file.substr(colon + 1) == std::to_string(st.st_ino))
            return pid;
    }
    return 0;
}

bool alive(long pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

bool read_whole(int fd, std::vector<std::uint8_t>& bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    bytes.resize(std::size_t(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return true;
}

}  // namespace

ImageStore::ImageStore(std::string path, std::string target, ImageAccess access)
    : path_(std::move(path)), target_(std::move(target)), access_(access)
{
}

ImageStore::~ImageStore()
{
    if (journal_fd_ < 0)
        return;
    // Nothing left in the journal that the image lacks: it goes with the
    // lock.  A reader removes only one without records (a killed writer's
    // header perhaps), and only when it holds the last lock on it.
    struct stat st {};
    const bool empty = ::fstat(journal_fd_, &st) == 0 && std::size_t(st.st_size) <= journal_header_bytes;
    const bool last = journal_writable_ ? !unfolded_ || empty
                                        : access_ != ImageAccess::peek && empty && ::flock(journal_fd_, LOCK_EX | LOCK_NB) == 0;
    if (last && same_file(journal_fd_, journal_name(target_)))
        ::unlink(journal_name(target_).c_str());
    ::close(journal_fd_);
}

std::unique_ptr<ImageStore> ImageStore::hold(const std::string& path, ImageAccess access, std::string& error)
{
    std::unique_ptr<ImageStore> store(new ImageStore(path, resolve(path), access));
    struct stat st {};
    if (::stat(store->target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    const std::string journal = journal_name(store->target_);
    for (;;) {
        int fd = -1;
        bool writable = access == ImageAccess::write;
        if (writable) {
            fd = ::open(journal.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != ELOOP) {
                // A folder that takes no files: the image can still be read,
                // and a journal there still locked against.
                store->trouble_ = path + " cannot be written: " + os_error(errno);
                writable = false;
            }
        }
        // A reader makes the journal too, if it can, to hold its shared lock.
        if (fd < 0 && access != ImageAccess::write && access != ImageAccess::peek)
            fd = ::open(journal.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != ELOOP)
            fd = ::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return store;  // a folder no one can write in: nothing to lock
            error = errno == ELOOP ? journal + ": not a regular file" : journal + ": " + os_error(errno);
            return nullptr;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = journal + ": not a regular file";
            return nullptr;
        }
        if (access == ImageAccess::peek) {
            store->journal_fd_ = fd;
            return store;
        }
        if (::flock(fd, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const long taker = lock_taker(fd);
            const std::string stale = "the lock of process " + std::to_string(taker) + ", which has exited, ";
            if (taker <= 0 || alive(taker))
                error = path + ": in use by " + (taker > 0 ? "process " + std::to_string(taker) : "another process");
            else if (access == ImageAccess::snapshot)
                error = path + ": " + stale + "is stale (a run without --snapshot takes it)";
            else if (store->take_stale(fd, journal, error)) {
                // What holds it still is a process the taker started, which
                // had the file open by inheritance: not a program holding
                // the image.
                store->notice_ = path + ": " + stale + "was stale: taken";
                ::close(fd);
                continue;
            }
            ::close(fd);
            return nullptr;
        }
        // A journal removed by the writer that let the image go before we
        // locked it is no lock: start over.
        if (!same_file(fd, journal)) {
            ::close(fd);
            continue;
        }
        store->journal_fd_ = fd;
        store->journal_writable_ = writable;
        return store;
    }
}

// Puts a copy of the stale journal `stale_fd` holds in its place, under
// its name, for the next lock to be taken on.
bool ImageStore::take_stale(int stale_fd, const std::string& journal, std::string& error)
{
    std::vector<std::uint8_t> bytes;
    std::string temp;
    const int fd = read_whole(stale_fd, bytes) ? create_temporary(journal, temp, 0644) : -1;
    if (fd < 0) {
        error = journal + ": " + os_error(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // Renamed only over the stale journal itself, not over one another
    // program put there meanwhile.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    const bool same = written && same_file(stale_fd, journal);
    const bool taken = same && ::rename(temp.c_str(), journal.c_str()) == 0;
    const int why_not = errno;
    ::close(fd);
    if (!taken) {
        ::unlink(temp.c_str());
        error = journal + ": cannot take the stale lock: " +
                (written && !same ? std::string("another program replaced it meanwhile") : os_error(why_not));
    }
    return taken;
}

bool ImageStore::exists() const
{
    struct stat st {};
    return ::stat(target_.c_str(), &st) == 0;
}

bool ImageStore::load(DriveImage& image, bool faults_must_parse, std::string& error)
{
    // Holding the lock, exclusive or shared, no writer is live.
    if (journal_fd_ >= 0 && access_ != ImageAccess::peek)
        remove_stale_temporaries(target_);
    const int fd = ::open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path_ + ": " + os_error(errno);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool read = regular && read_whole(fd, bytes);
    const int why_not = errno;
    ::close(fd);
    if (!regular) {
        error = path_ + ": not a regular file";
        return false;
    }
    if (!read) {
        error = path_ + ": " + os_error(why_not);
        return false;
    }
    DriveImage loaded;
    std::string why;
    if (!decode_image(bytes, loaded, why)) {
        error = path_ + ": " + why;
        return false;
    }
    if (faults_must_parse && !check_faults(loaded.faults, why)) {
        error =
            path_ + ": the image is damaged (" + why + "; quorvex-drive fault FILE --clear drops the stored faults)";
        return false;
    }
    const std::uint32_t crc = stored_crc(bytes);
    base_crc_ = crc;
    Replayed replayed;
    std::vector<std::uint8_t> journal;
    if (journal_fd_ >= 0 && read_whole(journal_fd_, journal))
        replayed = replay_journal(journal, crc, loaded);
    image = std::move(loaded);
    if (!journal_writable_)
        return true;
    if (replayed.records == 0) {
        start_journal(crc);
        return true;
    }
    // A killed writer's records: folded now, or, when the image cannot be
    // written, kept, the damaged tail cut so that new records follow them.
    journal_size_ = replayed.end;
    unfolded_ = true;
    std::string ignored;
    if (!save(image, ignored) && ::ftruncate(journal_fd_, off_t(replayed.end)) != 0)
        journal_writable_ = false;
    return true;
}

bool ImageStore::start_journal(std::uint32_t image_crc)
{
    base_crc_ = image_crc;
    journal_size_ = 0;
    if (::ftruncate(journal_fd_, 0) != 0) {
        trouble_ = path_ + " cannot be written: " + os_error(errno);
        return false;
    }
    if (const int e = write_whole(journal_fd_, journal_header(image_crc), 0)) {
        trouble_ = path_ + " cannot be written: " + os_error(e);
        ::ftruncate(journal_fd_, 0);
        return false;
    }
    journal_size_ = journal_header_bytes;
    return true;
}

bool ImageStore::append(const JournalRecord& record, const DriveImage& image, std::string& error)
{
    if (access_ == ImageAccess::snapshot || record.empty())
        return true;
    // A journal that could not be started may be startable now (room made).
    if (!journal_writable_ || (journal_size_ < journal_header_bytes && !start_journal(base_crc_))) {
        if (trouble_.empty())
            trouble_ = path_ + " cannot be written";
        error = trouble_;
        return false;
    }
    const std::vector<std::uint8_t> bytes = record.framed();
    if (const int e = write_whole(journal_fd_, bytes, journal_size_)) {
        // A part written is cut off again, so that the next record follows
        // the last whole one.
        if (::ftruncate(journal_fd_, off_t(journal_size_)) != 0)
            journal_writable_ = false;
        trouble_ = path_ + " cannot be written: " + os_error(e);
        error = trouble_;
        return false;
    }
    journal_size_ += bytes.size();
    unfolded_ = true;
    trouble_.clear();
    if (journal_size_ > journal_bound_bytes) {
        std::string ignored;
        save(image, ignored);  // when it fails, the records stay in the journal
    }
    return true;
}

bool ImageStore::save(const DriveImage& image, std::string& error)
{
    if (access_ == ImageAccess::snapshot)
        return true;
    const std::vector<std::uint8_t> bytes = encode_image(image);
    if (const int e = write_image_file(target_, bytes)) {
        trouble_ = path_ + " cannot be written: " + os_error(e);
        error = trouble_;
        return false;
    }
    unfolded_ = false;
    trouble_.clear();
    if (journal_writable_)
        start_journal(stored_crc(bytes));
    return true;
}

bool ImageStore::fold(const DriveImage& image, std::string& error)
{
    return !unfolded_ || save(image, error);
}

bool load_image(const std::string& path, DriveImage& image, std::string& error)
{
    const auto store = ImageStore::hold(path, ImageAccess::peek, error);
    return store && store->load(image, true, error);
}

bool load_image_dropping_faults(const std::string& path, DriveImage& image, std::string& error)
{
    const auto store = ImageStore::hold(path, ImageAccess::peek, error);
    return store && store->load(image, false, error);
}

bool save_image(const std::string& path, const DriveImage& image, std::string& error)
{
    const auto store = ImageStore::hold(path, ImageAccess::write, error);
    return store && store->save(image, error);
}

}  // namespace bench
