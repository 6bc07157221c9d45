// The bench folder as an overlay in memory: the program reads the files of
// a base folder, and what it writes, renames or deletes is kept here, never
// in the base, which stays as it was.  The store beneath the program's file
// service for a rehearsal (--snapshot) and for the campaign's runs; a
// process forked from one holding an overlay has the same files and keeps
// its own changes from then on.
//
//   FolderOverlay(base)     over the folder `base`
//   DosFileStore            kind, names, open, rename, remove
//   read(name, bytes)       the file as the program would read it now;
//                           false when it has none of that name
//   changes()               every name written, renamed or deleted, in
//                           order, and whether it is there now
//   abandon_open_files()    the streams open now are dropped: what they had
//                           not handed on (their buffers) is lost, as when
//                           the bench is killed; they write nothing more
//   write_over(folder, error)  the changes applied to a copy of the base
//                           folder (made before), as files on the disk
#pragma once

#include <cstdint>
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

    bool read(const std::string& name, Bytes& bytes);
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

    std::string base_;
    // Written or renamed files, and deleted ones (nullptr).
    std::map<std::string, std::shared_ptr<Bytes>> entries_;
    // Files of the base read so far: the base does not change under a run.
    std::map<std::string, std::shared_ptr<const Bytes>> base_read_;
    std::set<Stream*> writing_;
};

}  // namespace bench
