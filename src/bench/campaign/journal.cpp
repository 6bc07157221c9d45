#include "bench/campaign/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/campaign/text.h"
#include "bench/drive/crc32.h"

namespace bench::campaign {

namespace {

std::string crc_hex(const std::string& record)
{
    Crc32 crc;
    crc.add({reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(crc.value()));
    return text;
}

}  // namespace

std::string journal_line(const Row& row)
{
    const std::string record = csv_record(row, row.k2 != 0);
    return crc_hex(record) + " " + escaped(record) + "\n";
}

void parse_journal(const std::string& text, std::vector<Row>& rows, std::vector<int>& damaged)
{
    int number = 0;
    for (std::size_t from = 0; from < text.size();) {
        ++number;
        const auto nl = text.find('\n', from);
        const std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        from = nl == std::string::npos ? text.size() : nl + 1;
        const auto record = line.size() > 9 && line[8] == ' ' ? unescaped(line.substr(9)) : std::nullopt;
        Row row;
        if (nl == std::string::npos || !record || line.substr(0, 8) != crc_hex(*record) ||
            (!parse_csv_record(*record, row) && !parse_csv_record(*record, row, true))) {
            damaged.push_back(number);
            continue;
        }
        rows.push_back(std::move(row));
    }
}

std::optional<JournalFile> JournalFile::open(const std::string& path, bool fresh, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return JournalFile(fd, path);
}

JournalFile::~JournalFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool JournalFile::append(const Row& row, std::string& error)
{
    const std::string line = journal_line(row);
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n != ssize_t(line.size())) {
        error = "cannot write " + path_ + ": " + (n < 0 ? std::strerror(errno) : "a short write");
        return false;
    }
    return true;
}

}  // namespace bench::campaign
