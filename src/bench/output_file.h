// A file the bench writes for its user (the transcript, a screen dump, the
// trace): made under a temporary name beside its own, so that a path that
// cannot be written is known before the run, and renamed into place only
// when complete.  One not committed leaves nothing behind.
//
//   open(path, error)     creates PATH.tmp; false with the reason
//   stream()              the open temporary, for writing as the run goes
//   write(bytes)          appends to it
//   commit(error)         flushes and closes it and renames it to PATH; false
//                         with the reason when a write, the close or the
//                         rename failed (then PATH is left as it was)
//   write_whole_file(path, bytes, error)   all of that at once
#pragma once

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

private:
    void discard();

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace bench
