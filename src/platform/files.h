// The file service's side that the platform's own exit uses, and the store
// beneath it.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// A file of the host folder whose permissions let nobody write it carries
// DOS's read-only attribute: it is not opened for writing, replaced by a
// rename nor deleted, whoever runs the bench (root included).

// Flushes and closes every file the program still has open.
void dos_close_all_files();

// The bench's drive image is no file to the program, as on the real bench:
// under any spelling it does not exist for it, and the program can neither
// create, replace, rename nor delete it (nor its journal, nor the temporary
// files the image is written through).  nullptr: no such file.
void dos_hide_host_file(const char* path);

// Where the program's files are kept: the host folder (the current
// directory) as a rule; the bench may put another store beneath the file
// service, one that keeps them in memory.  Names are host paths relative to
// the folder, as dos_host_name gives them.
class DosFileStore {
public:
    enum class Kind { missing, regular, other };
    virtual ~DosFileStore() = default;
    virtual Kind kind(const std::string& name) = 0;
    // The names a folder of the store holds ("" the root), for a lookup
    // without regard to case.
    virtual std::vector<std::string> names(const std::string& folder) = 0;
    // A binary stream, read from the start, or written from empty (the file
    // made when missing); nullptr when the file cannot be opened so (a
    // read-only file is not opened for writing).
    virtual std::FILE* open(const std::string& name, bool writing) = 0;
    // 0, or -1; a rename replaces a file of the new name, but not a
    // read-only one, and a read-only file is not removed.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int remove(const std::string& name) = 0;
    // When the file was last written; -1 when there is none.
    virtual std::time_t modified(const std::string& name) = 0;
};

// The store the program's files are served from from now on; nullptr: the
// host folder again.  The store outlives its use.
void dos_serve_files_from(DosFileStore* store);
DosFileStore* dos_file_store();
