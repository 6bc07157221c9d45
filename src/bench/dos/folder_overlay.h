// The bench folder as an overlay in memory: the program reads the files of
// a base folder, and what it writes, renames or deletes is kept here, never
// in the base, which stays as it was.  The store beneath the program's file
// service for a rehearsal (--snapshot) and for the campaign's runs; a
// process forked from one holding an overlay has the same files and keeps
// its own changes from then on.
//
//   FolderOverlay(base)     over the folder `base`
//   DosFileStore            kind, names, open, rename, remove, modified; a
//                           file of the base that nobody may write, or one
//                           made read-only here, is read-only
//   read(name, bytes)       the file as the program would read it now;
//                           false when it has none of that name
//   put(name, bytes)        the file written so, as by the program
//   make_read_only(name)    the file given DOS's read-only attribute
//   opened()                every name the program opened, or tried to, in
//                           the order of the first try, and whether for
//                           writing
//   changes()               every name written, renamed or deleted, in
//                           order, and whether it is there now
//   abandon_open_files()    the streams open now are dropped: what they had
//                           not handed on (their buffers) is lost, as when
//                           the bench is killed; they write nothing more
//   write_over(folder, error)  the changes applied to a copy of the base
//                           folder (made before), as files on the disk (a
//                           read-only file as one nobody may write)
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <utility>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace bench {

class FolderOverlay final : public DosFileStore {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit FolderOverlay(std::string base);
    ~FolderOverlay() override;
    FolderOverlay(const FolderOverlay&) = delete;
    FolderOverlay& operator=(const FolderOverlay&) = delete;

    Kind kind(const std::string& name) override;
    std::vector<std::string> names(const std::string& folder) override;
    std::FILE* open(const std::string& name, bool writing) override;
    int rename(const std::string& from, const std::string& to) override;
    int remove(const std::string& name) override;
    std::time_t modified(const std::string& name) override;

    bool read(const std::string& name, Bytes& bytes);
    void put(const std::string& name, Bytes bytes);
    void make_read_only(const std::string& name);
    struct Opened {
        std::string name;
        bool writing = false;
    };
    const std::vector<Opened>& opened() const { return opened_; }
    struct Change {
        std::string name;
        bool present = false;
    };
    std::vector<Change> changes() const;
    void abandon_open_files();
    bool write_over(const std::string& folder, std::string& error) const;
    const std::string& base() const { return base_; }

    struct Stream;

private:
    std::string on_base(const std::string& name) const { return base_ + "/" + name; }
    // The file's bytes now, shared (nullptr: none).
    std::shared_ptr<const Bytes> contents(const std::string& name);
    bool read_only(const std::string& name);
    void note_opened(const std::string& name, bool writing);
    // The base's entry of that name and a folder's names, looked up once:
    // the base does not change under a run, and a forked run finds what its
    // parent looked up without asking the file system again.
    struct stat base_stat(const std::string& name, bool& exists);
    const std::vector<std::string>& base_names(const std::string& folder);

    std::string base_;
    // Written or renamed files, and deleted ones (nullptr).
    std::map<std::string, std::shared_ptr<Bytes>> entries_;
    // Files of the base read so far: the base does not change under a run.
    std::map<std::string, std::shared_ptr<const Bytes>> base_read_;
    std::map<std::string, std::pair<bool, struct stat>> base_stats_;
    std::map<std::string, std::vector<std::string>> base_names_;
    std::set<Stream*> writing_;
    // Of the entries: the read-only ones, and when each was written.
    std::set<std::string> read_only_;
    std::map<std::string, std::time_t> written_at_;
    std::vector<Opened> opened_;
};

}  // namespace bench
