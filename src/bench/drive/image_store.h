// A drive image file as one program holds it: locked, its journal replayed,
// changed a command at a time, written whole when the program is done.
//
//   ImageStore::hold(path, access, error)   takes the image: `write` holds it
//                        exclusively (one bench, or one changing quorvex-drive
//                        command), `read` and `snapshot` share it; a holder
//                        in the way is "PATH: in use by process N"; a
//                        lock whose holder has exited is taken, as notice()
//                        says
//   on_damage(what)      what load does with a damaged journal (below)
//   exists()             the image file is there (else it is made by save)
//   load(image, faults_must_parse, error)   the image with its journal
//                        replayed; a journal left by a killed writer is
//                        folded in at once
//   append(record, image, error)   a changing command's record, in one write
//                        to the journal; past a bound the journal is folded
//   save(image, error)   folds: the whole image to a temporary file beside
//                        it, flushed to the disk, renamed over it, then the
//                        journal begun again
//   fold(image, error)   the same, when the journal holds anything
//   trouble()            why the image cannot be written, found at hold or
//                        load or by the last write ("PATH cannot be written:
//                        ..."); empty while it can
//   journal_notice()     what load found in the journal that the operator
//                        must know (set aside, not replayed); empty if none
//   journal()            what load found in the journal
//
// The journal is never deleted or emptied while it holds records the image
// file lacks.  A journal begun on another image file is not replayed: a
// writer keeps a copy of it aside, FILE.journal.N (the lowest N free), and
// begins a new one.  A damaged journal (journal.h) is refused with the
// record that is damaged, both files left as they were (`refuse`, the
// default); `set_aside` applies the records before the damage, keeps a copy
// aside as above and goes on; `show` (the default of `peek`) applies the
// records before the damage and says so in notice().  A journal longer than
// any the bench writes is refused unread.
//
// A folder that takes no new files, with a journal that can be written: the
// image cannot be replaced, but the commands still go to the journal, which
// every program that opens the image replays and the first that can write
// the folder folds in; trouble() says so.  Once the journal would grow past
// journal_limit_bytes, or when the journal cannot be written either, a
// changing command fails.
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

enum class JournalDamage { refuse, set_aside, show };

class ImageStore {
public:
    // The journal is folded once it holds this much: about four whole images.
    static constexpr std::size_t journal_bound_bytes = 4u << 20;

    static std::unique_ptr<ImageStore> hold(const std::string& path, ImageAccess access, std::string& error);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    ImageAccess access() const { return access_; }
    void on_damage(JournalDamage what) { damage_ = what; }
    bool exists() const;
    bool load(DriveImage& image, bool faults_must_parse, std::string& error);
    bool append(const JournalRecord& record, const DriveImage& image, std::string& error);
    bool save(const DriveImage& image, std::string& error);
    bool fold(const DriveImage& image, std::string& error);
    std::string trouble() const;
    // What the holder should know of the image: a stale lock taken.
    const std::string& notice() const { return notice_; }
    const std::string& journal_notice() const { return journal_notice_; }
    const JournalFinding& journal() const { return found_; }

private:
    ImageStore(std::string path, std::string target, ImageAccess access);
    std::string journal_path() const { return target_ + ".journal"; }
    bool start_journal(const ImageFile& image);
    bool take_stale(int stale_fd, const std::string& journal, std::string& error);
    bool keep_aside(const std::string& what, std::string& kept, std::string& error);
    bool take_journal(const JournalFinding& found, const DriveImage& image, std::string& error);
    void fold_found(const JournalFinding& found, const DriveImage& image);

    std::string path_;    // as named
    std::string target_;  // where it lives: a symlink followed
    ImageAccess access_;
    JournalDamage damage_ = JournalDamage::refuse;
    int journal_fd_ = -1;
    bool journal_writable_ = false;
    std::size_t journal_size_ = 0;
    ImageFile base_;          // the image file the journal extends
    bool journal_known_ = false;  // load or save has looked at what the journal held
    bool unfolded_ = false;   // the journal holds records the image file lacks
    JournalFinding found_;
    std::string notice_;
    std::string journal_notice_;
    std::string journal_trouble_;  // why the journal cannot be written
    std::string image_trouble_;    // why the image file cannot be replaced
};

}  // namespace bench
