#include "bench/output_file.h"

#include <cerrno>
#include <cstring>

namespace bench {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error)
{
    discard();
    path_ = path;
    temporary_ = path + ".tmp";
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) {
        error = std::strerror(errno);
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
    errno = 0;
    bool complete = std::fflush(file_) == 0 && !std::ferror(file_);
    int reason = errno;
    if (std::fclose(file_) != 0 && complete) {
        complete = false;
        reason = errno;
    }
    file_ = nullptr;
    if (!complete) {
        error = std::strerror(reason ? reason : EIO);
        std::remove(temporary_.c_str());
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
        std::remove(temporary_.c_str());
        return false;
    }
    return true;
}

void OutputFile::discard()
{
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
}

bool write_whole_file(const std::string& path, const std::string& bytes, std::string& error)
{
    OutputFile out;
    if (!out.open(path, error))
        return false;
    out.write(bytes);
    return out.commit(error);
}

}  // namespace bench
