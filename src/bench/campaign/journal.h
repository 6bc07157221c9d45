// A campaign's rows as its runs end, so that a killed campaign loses none:
// campaign.journal in the output folder, one line a row, appended and
// flushed when the run ends, and removed once the campaign has written its
// CSV.  A line is "CRC RECORD": the row's CSV record with its backslashes
// and control characters escaped (\xHH), after the CRC-32 of the record in
// eight hex digits.
//
//   journal_line(row)                  the line, its line feed included
//   parse_journal(text, rows, damaged) the rows of the whole lines whose
//                                      checksum and record hold; the
//                                      numbers of the others (a line torn by
//                                      a kill among them) in `damaged`
//   JournalFile::open(path, fresh, error)  for appending; `fresh` empties it
//   file.append(row, error)            the line written with one write(2)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/campaign/results.h"

namespace bench::campaign {

inline constexpr char journal_name[] = "campaign.journal";

std::string journal_line(const Row& row);
void parse_journal(const std::string& text, std::vector<Row>& rows, std::vector<int>& damaged);

class JournalFile {
public:
    static std::optional<JournalFile> open(const std::string& path, bool fresh, std::string& error);
    JournalFile(JournalFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;
    JournalFile& operator=(JournalFile&&) = delete;
    ~JournalFile();

    bool append(const Row& row, std::string& error);

private:
    JournalFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace bench::campaign
