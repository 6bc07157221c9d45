// A file the bench writes for its user (the transcript, a screen dump, the
// trace).  What the path names decides how it is written:
//
//   - a path that exists and is no regular file (a FIFO, a terminal, a
//     device, /dev/stdout) is opened and written into, never replaced;
//     /dev/stdout, /dev/stderr and /dev/fd/N are the bench's own streams;
//   - a regular file, or a new one, is made under a unique temporary name
//     beside it (NAME.XXXXXX), so that a path that cannot be written is known
//     before the run, and renamed into place only when complete; a run that
//     is killed leaves the temporary with what was written so far;
//   - a symlink is followed: the file it points to is the one written or
//     replaced, and the link stays.
//
//   open(path, error)     opens the path or creates the temporary; false
//                         with the reason
//   stream()              the open file, for writing as the run goes
//   write(bytes)          appends to it
//   commit(error)         flushes and closes it and renames a temporary into
//                         place; false with the reason when a write, the
//                         close or the rename failed (then a regular file is
//                         left as it was and the temporary is removed)
//   temporary()           the temporary's name; empty when written directly
//   write_whole_file(path, bytes, error)   all of that at once
//   create_temporary(target, name, mode)   a new file beside `target`,
//                         TARGET.XXXXXX (temporary_letters letters and
//                         digits), made exclusively so that no file of the
//                         user's is taken over; its descriptor, or -1
//
//   output_identity(path) what two names are compared by: the device and
//                         inode of an existing file, the resolved path of a
//                         new one
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace bench {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }
    std::FILE* stream() { return file_; }
    void write(const std::string& bytes);
    bool commit(std::string& error);
    const std::string& temporary() const { return temporary_; }

private:
    void discard();

    std::string target_;     // what the temporary is renamed to
    std::string temporary_;  // empty: the path is written directly
    std::FILE* file_ = nullptr;
};

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error);

constexpr std::size_t temporary_letters = 6;
int create_temporary(const std::string& target, std::string& name, mode_t mode);

struct OutputIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;  // of a file that does not exist yet

    bool operator==(const OutputIdentity& other) const;
};

OutputIdentity output_identity(const std::string& path);

}  // namespace bench
