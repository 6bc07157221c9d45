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
#include "bench/unique_fd.h"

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

ImageFile image_file(const struct stat& st, std::uint32_t crc)
{
    return {crc, std::uint64_t(st.st_size), {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)},
            std::int64_t(st.st_ctim.tv_sec), std::uint32_t(st.st_ctim.tv_nsec)};
}

FileIdentity file_identity(int fd)
{
    struct stat st {};
    ::fstat(fd, &st);
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::uint64_t file_size(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::string too_long_text(const std::string& journal, std::uint64_t size, const std::string& image)
{
    return journal + ": " + std::to_string(size) + " bytes, more than any journal holds (" +
           std::to_string(journal_limit_bytes) + "): not read; move it away to use " + image + " without it";
}

// What a damaged journal holds, for the operator.
std::string damage_text(const std::string& journal, const JournalFinding& f)
{
    if (f.state == JournalState::bad_header)
        return journal + ": its header is damaged, or of a journal this bench does not read";
    std::string text = journal + ": record " + std::to_string(f.records + 1) + ", at byte " +
                       std::to_string(f.damage_at) + ", fails its check";
    return f.whole_at ? text + " while a whole record follows it, at byte " + std::to_string(f.whole_at)
                      : text + " and more follows it than the bench checks";
}

std::string applied_text(const JournalFinding& f)
{
    if (f.records == 0)
        return "nothing applied";
    return (f.records == 1 ? "record 1" : "records 1 to " + std::to_string(f.records)) +
           " applied, nothing after them";
}

}  // namespace

ImageStore::ImageStore(std::string path, std::string target, ImageAccess access)
    : path_(std::move(path)), target_(std::move(target)), access_(access),
      damage_(access == ImageAccess::peek ? JournalDamage::show : JournalDamage::refuse)
{
}

ImageStore::~ImageStore()
{
    if (journal_fd_ < 0)
        return;
    // Nothing in the journal that the image lacks: it goes with the lock.
    // A reader removes only one without records (a killed writer's header
    // perhaps, or the empty one it made), and only when it holds the last
    // lock on it.
    const bool empty = file_size(journal_fd_) == 0 || (journal_known_ && found_.state == JournalState::none);
    const bool last = journal_writable_ ? (journal_known_ && !unfolded_) || file_size(journal_fd_) == 0
                                        : access_ != ImageAccess::peek && empty &&
                                              ::flock(journal_fd_, LOCK_EX | LOCK_NB) == 0;
    if (last && same_file(journal_fd_, journal_path()))
        ::unlink(journal_path().c_str());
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
    const std::string journal = store->journal_path();
    for (;;) {
        // Closed on every way out of this round, but the one that keeps it.
        UniqueFd fd;
        bool writable = access == ImageAccess::write;
        if (writable) {
            fd = UniqueFd(::open(journal.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (fd.get() < 0 && errno != ELOOP) {
                // A folder that takes no files: the image can still be read,
                // and a journal there still locked against.
                store->journal_trouble_ = path + " cannot be written: " + os_error(errno);
                writable = false;
            }
        }
        // A reader makes the journal too, if it can, to hold its shared lock.
        if (fd.get() < 0 && access != ImageAccess::write && access != ImageAccess::peek)
            fd = UniqueFd(::open(journal.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd.get() < 0 && errno != ELOOP)
            fd = UniqueFd(::open(journal.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT)
                return store;  // a folder no one can write in: nothing to lock
            error = errno == ELOOP ? journal + ": not a regular file" : journal + ": " + os_error(errno);
            return nullptr;
        }
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = journal + ": not a regular file";
            return nullptr;
        }
        if (access == ImageAccess::peek) {
            store->journal_fd_ = fd.release();
            return store;
        }
        if (::flock(fd.get(), (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const long taker = lock_taker(fd.get());
            const std::string stale = "the lock of process " + std::to_string(taker) + ", which has exited, ";
            if (taker <= 0 || alive(taker))
                error = path + ": in use by " + (taker > 0 ? "process " + std::to_string(taker) : "another process");
            else if (access == ImageAccess::snapshot)
                error = path + ": " + stale + "is stale (a run without --snapshot takes it)";
            else if (store->take_stale(fd.get(), journal, error)) {
                // What holds it still is a process the taker started, which
                // had the file open by inheritance: not a program holding
                // the image.
                store->notice_ = path + ": " + stale + "was stale: taken";
                continue;
            }
            return nullptr;
        }
        // A journal removed by the writer that let the image go before we
        // locked it is no lock: start over.
        if (!same_file(fd.get(), journal))
            continue;
        store->journal_fd_ = fd.release();
        store->journal_writable_ = writable;
        return store;
    }
}

// Puts a copy of the stale journal `stale_fd` holds in its place, under
// its name, for the next lock to be taken on.
bool ImageStore::take_stale(int stale_fd, const std::string& journal, std::string& error)
{
    // Copied whole: only a journal of a size a run leaves.
    if (file_size(stale_fd) > journal_limit_bytes) {
        error = too_long_text(journal, file_size(stale_fd), path_);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::string temp;
    // Marked as a writer's temporary until its rename, as an image's is, so
    // that a run killed meanwhile leaves nothing the next one keeps.
    const int fd = read_whole(stale_fd, bytes) ? create_temporary(journal, temp, 0) : -1;
    if (fd < 0) {
        error = journal + ": " + os_error(errno);
        return false;
    }
    int why = write_whole(fd, bytes, 0);
    if (why == 0 && (::fsync(fd) != 0 || ::fchmod(fd, 0644 | S_ISVTX) != 0))
        why = errno;
    // Renamed only over the stale journal itself, not over one another
    // program put there meanwhile.
    const bool same = why == 0 && same_file(stale_fd, journal);
    if (same && ::rename(temp.c_str(), journal.c_str()) != 0)
        why = errno;
    const bool taken = same && why == 0;
    if (taken)
        ::fchmod(fd, 0644);
    ::close(fd);
    if (!taken) {
        ::unlink(temp.c_str());
        error = journal + ": cannot take the stale lock: " +
                (why == 0 ? std::string("another program replaced it meanwhile") : os_error(why));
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
    base_ = image_file(st, stored_crc(bytes));
    if (journal_fd_ >= 0)
        found_ = replay_journal(journal_in_file(journal_fd_), base_, file_identity(journal_fd_), loaded);
    journal_known_ = true;
    if (!take_journal(found_, loaded, error))
        return false;
    image = std::move(loaded);
    // The image is replaced at every fold: one that cannot be is known now,
    // while the journal still takes the commands.
    if (journal_writable_) {
        std::string probe;
        const int fd_probe = create_temporary(target_, probe, 0);
        if (fd_probe < 0)
            image_trouble_ = path_ + " cannot be written: " + os_error(errno);
        else {
            ::close(fd_probe);
            ::unlink(probe.c_str());
        }
    }
    return true;
}

// What the journal found by load does: refused, set aside, replayed.
bool ImageStore::take_journal(const JournalFinding& found, const DriveImage& image, std::string& error)
{
    const std::string journal = journal_path();
    switch (found.state) {
    case JournalState::too_long:
        unfolded_ = true;
        error = too_long_text(journal, file_size(journal_fd_), path_);
        return false;
    case JournalState::unreadable:
        unfolded_ = true;
        error = journal + ": cannot be read: " + os_error(errno);
        return false;
    case JournalState::damaged:
    case JournalState::bad_header: {
        const std::string what = damage_text(journal, found);
        if (damage_ == JournalDamage::refuse) {
            unfolded_ = true;
            error = what + "; nothing is applied and the journal is left as it is (--set-journal-aside applies "
                           "the records before it and keeps the journal aside)";
            return false;
        }
        if (damage_ == JournalDamage::show || !journal_writable_) {
            journal_notice_ = what + "; " + applied_text(found) + ", the journal left as it is";
            return true;
        }
        std::string kept;
        if (!keep_aside(what, kept, error))
            return false;
        journal_notice_ = what + "; " + applied_text(found) + ", the journal kept as " + kept;
        // The damage and what follows it are in the copy.
        fold_found(found, image);
        return true;
    }
    case JournalState::other_image: {
        const std::string what = journal + " was begun on another image file (" + found.why + ")";
        if (!journal_writable_) {
            journal_notice_ = what + ": not replayed";
            return true;
        }
        std::string kept;
        if (!keep_aside(what, kept, error))
            return false;
        journal_notice_ = what + ": not replayed, kept as " + kept;
        start_journal(base_);
        return true;
    }
    case JournalState::none:
    case JournalState::whole:
    case JournalState::torn: break;
    }
    if (journal_writable_)
        fold_found(found, image);
    return true;
}

// A killed writer's whole records: folded now, or, when the image cannot be
// written, kept, what follows them cut so that new records follow them.
void ImageStore::fold_found(const JournalFinding& found, const DriveImage& image)
{
    if (found.records == 0) {
        start_journal(base_);
        return;
    }
    journal_size_ = found.end;
    unfolded_ = true;
    std::string ignored;
    if (!save(image, ignored) && ::ftruncate(journal_fd_, off_t(found.end)) != 0)
        journal_writable_ = false;
}

// A copy of the journal as it is, FILE.journal.N, written as the image is:
// through a temporary beside the image, flushed, then linked to the first
// free name, so that no file of that name is ever replaced.  When it cannot
// be made, the journal stays as it is and `error` says why, after `what`.
bool ImageStore::keep_aside(const std::string& what, std::string& kept, std::string& error)
{
    const std::string journal = journal_path();
    std::string temp;
    const int out = create_temporary(target_, temp, 0);
    if (out < 0) {
        unfolded_ = true;
        error = what + "; it cannot be kept aside: " + os_error(errno);
        return false;
    }
    const JournalBytes in = journal_in_file(journal_fd_);
    std::vector<std::uint8_t> piece(256u << 10);
    int why = 0;
    for (std::uint64_t at = 0; why == 0 && at < in.size; at += piece.size()) {
        piece.resize(std::size_t(std::min<std::uint64_t>(piece.size(), in.size - at)));
        why = in.read(at, piece) ? write_whole(out, piece, std::size_t(at)) : (errno ? errno : EIO);
    }
    struct stat st {};
    const mode_t mode = ::fstat(journal_fd_, &st) == 0 ? mode_t(st.st_mode & 0666) : 0644;
    if (why == 0 && (::fdatasync(out) != 0 || ::fchmod(out, mode | S_ISVTX) != 0))
        why = errno;
    for (int n = 1; why == 0; ++n) {
        kept = journal + "." + std::to_string(n);
        if (::link(temp.c_str(), kept.c_str()) == 0)
            break;
        if (errno != EEXIST)
            why = errno;
    }
    ::unlink(temp.c_str());
    if (why == 0)
        ::fchmod(out, mode);
    ::close(out);
    if (why != 0) {
        unfolded_ = true;
        error = what + "; it cannot be kept aside: " + os_error(why);
    }
    return why == 0;
}

bool ImageStore::start_journal(const ImageFile& image)
{
    base_ = image;
    journal_size_ = 0;
    unfolded_ = false;
    if (::ftruncate(journal_fd_, 0) != 0) {
        journal_trouble_ = path_ + " cannot be written: " + os_error(errno);
        return false;
    }
    if (const int e = write_whole(journal_fd_, journal_header(image, file_identity(journal_fd_)), 0)) {
        journal_trouble_ = path_ + " cannot be written: " + os_error(e);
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
    if (!journal_writable_ || (journal_size_ < journal_header_bytes && !start_journal(base_))) {
        if (journal_trouble_.empty())
            journal_trouble_ = path_ + " cannot be written";
        error = journal_trouble_;
        return false;
    }
    const std::vector<std::uint8_t> bytes = record.framed();
    // Where the image cannot take the journal in, the journal stops at its
    // limit, so that it stays one that every program reads.
    if (journal_size_ + bytes.size() > journal_limit_bytes) {
        error = (image_trouble_.empty() ? path_ + " cannot be written" : image_trouble_) + ", and " +
                journal_path() + " holds all it can (" + std::to_string(journal_limit_bytes) + " bytes)";
        return false;
    }
    if (const int e = write_whole(journal_fd_, bytes, journal_size_)) {
        // A part written is cut off again, so that the next record follows
        // the last whole one.
        if (::ftruncate(journal_fd_, off_t(journal_size_)) != 0)
            journal_writable_ = false;
        journal_trouble_ = path_ + " cannot be written: " + os_error(e);
        error = journal_trouble_;
        return false;
    }
    journal_size_ += bytes.size();
    unfolded_ = true;
    journal_trouble_.clear();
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
    // A journal nobody has looked at (an image made or replaced whole) may
    // hold a killed run's records: a copy of them stays.
    if (journal_writable_ && !journal_known_) {
        journal_known_ = true;
        if (file_size(journal_fd_) > journal_header_bytes) {
            const std::string what = journal_path() + " holds records of the image this one replaces";
            std::string kept;
            if (!keep_aside(what, kept, error))
                return false;
            journal_notice_ = what + ": not replayed, kept as " + kept;
        }
    }
    const std::vector<std::uint8_t> bytes = encode_image(image);
    if (const int e = write_image_file(target_, bytes)) {
        image_trouble_ = path_ + " cannot be written: " + os_error(e);
        error = image_trouble_;
        return false;
    }
    image_trouble_.clear();
    struct stat st {};
    ::stat(target_.c_str(), &st);
    if (journal_writable_)
        start_journal(image_file(st, stored_crc(bytes)));
    else
        unfolded_ = false;
    return true;
}

bool ImageStore::fold(const DriveImage& image, std::string& error)
{
    return !unfolded_ || save(image, error);
}

std::string ImageStore::trouble() const
{
    if (!journal_trouble_.empty())
        return journal_trouble_;
    if (image_trouble_.empty() || !journal_writable_)
        return image_trouble_;
    return image_trouble_ + "; the drive's changes are kept in " + journal_path() +
           " until a program that can write " + path_ + " folds them in";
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
