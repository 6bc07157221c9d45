// A drive image file as one program holds it: locked, its journal replayed,
// changed a command at a time, written whole when the program is done.
//
//   ImageStore::hold(path, access, error)   takes the image: `write` holds it
//                        exclusively (one bench, or one changing quorvex-drive
//                        command), `read` and `snapshot` share it; a holder
//                        in the way is "PATH: in use by process N"; a
//                        lock whose holder has exited is taken, as notice()
//                        says
//   exists()             the image file is there (else it is made by save)
//   load(image, faults_must_parse, error)   the image with its journal
//                        replayed; a journal left by a killed writer is
//                        folded in at once
//   append(record, image, error)   a changing command's record, in one write
//                        to the journal; past a bound the journal is folded
//   save(image, error)   folds: the whole image to a temporary file beside
//                        it, flushed to the disk, renamed over it, then the
//                        journal emptied
//   fold(image, error)   the same, when the journal holds anything
//   trouble()            why the image cannot be written, found at hold or
//                        by the last write ("PATH cannot be written: ...");
//                        empty while it can
//
// A snapshot changes nothing on disk: append and save succeed and write
// nothing.  A symlinked image is changed where it lives: the journal and the
// temporary file sit beside the link's target, which is renamed over.  Only
// a regular file is taken as an image or a journal, so a FIFO never blocks.
//
// The lock is taken on the journal, FILE.journal, because the image file
// itself is replaced at every save; a writer removes the journal when it
// lets the image go with everything folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bench/drive/image.h"
#include "bench/drive/journal.h"

namespace bench {

// `peek` takes no lock: a look at what is on disk, journal included, from a
// program that may hold the image itself (a test, a fuzz target).
enum class ImageAccess { read, write, snapshot, peek };

class ImageStore {
public:
    // The journal is folded once it holds this much: about four whole images.
    static constexpr std::size_t journal_bound_bytes = 4u << 20;

    static std::unique_ptr<ImageStore> hold(const std::string& path, ImageAccess access, std::string& error);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    ImageAccess access() const { return access_; }
    bool exists() const;
    bool load(DriveImage& image, bool faults_must_parse, std::string& error);
    bool append(const JournalRecord& record, const DriveImage& image, std::string& error);
    bool save(const DriveImage& image, std::string& error);
    bool fold(const DriveImage& image, std::string& error);
    const std::string& trouble() const { return trouble_; }
    // What the holder should know of the image: a stale lock taken.
    const std::string& notice() const { return notice_; }

private:
    ImageStore(std::string path, std::string target, ImageAccess access);
    bool start_journal(std::uint32_t image_crc);
    bool take_stale(int stale_fd, const std::string& journal, std::string& error);

    std::string path_;    // as named
    std::string target_;  // where it lives: a symlink followed
    ImageAccess access_;
    int journal_fd_ = -1;
    bool journal_writable_ = false;
    std::size_t journal_size_ = 0;
    std::uint32_t base_crc_ = 0;  // the checksum of the image file the journal extends
    bool unfolded_ = false;  // the journal holds records the image lacks
    std::string trouble_;
    std::string notice_;
};

}  // namespace bench
