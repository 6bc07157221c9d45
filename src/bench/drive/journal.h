// The drive image's journal: one record per changing command, appended
// beside the image, so that a command costs one small write instead of the
// whole image.  A record holds what the command changed as the bytes now
// read (absolute contents, never a difference), so replaying a record twice,
// or one that the image already holds, changes nothing.
//
//   JournalRecord        one command's changes: the command, EEPROM bytes,
//                        reserved-area sectors, tracks zeroed
//   journal_header(image, journal)   the journal's first bytes: which image
//                        file it extends (its checksum and size, and the
//                        file itself: device, inode and change time), and
//                        the journal's own file
//   replay_journal(journal, image_file, journal_file, image)   applies the
//                        whole records, in order, up to the first that fails
//                        its check; says what it found (JournalFinding)
//
// A record that fails its check is a torn end (the one being written when a
// writer was killed) when no whole record follows it, and damage when one
// does.  A journal begun on another image file is not applied.  The image
// file is the one the journal began on when the journal still lives in its
// own file and the image's file is the one named in the header, unchanged
// since; a journal copied with its image (a folder copied, both restored
// from a backup) lives in a file of its own, and then the image's checksum
// and size tie them.
//
// The journal is read in pieces of at most a record, never whole; one longer
// than journal_limit_bytes is not read at all.
//
// Format (multi-byte numbers little-endian):
//   header  8 "QVXJRNL2"; the image file: 4 its stored CRC-32, 8 its size,
//           8 device, 8 inode, 8 change time (s), 4 (ns); the journal's
//           own file: 8 device, 8 inode; 4 CRC-32 of the header before it.
//           (Version 1, "QVXJRNL1", 4 the image's CRC-32, 4 CRC-32 of both,
//           is still read: its checksum alone ties it to the image.)
//   record  4 length L, L bytes of pieces, 4 CRC-32 of the length and pieces
//   piece   1 kind: 1 EEPROM bytes (2 address, 2 count, the bytes);
//           2 sectors (2 track index, 2 count, count x 512 bytes from the
//           track's first sector on); 3 sectors zeroed (2 track, 2 count);
//           4 the command (2 opcode, 2 its CDB's byte 1 as far as it names
//           the command), first in a record and never applied
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "bench/drive/image.h"

namespace bench {

class JournalRecord {
public:
    void command(std::uint8_t opcode, std::uint8_t byte1);
    void eeprom(std::uint16_t address, std::span<const std::uint8_t> bytes);
    void sectors(int track, std::span<const std::uint8_t> bytes);
    void zeroed(int track, int sectors);

    bool empty() const { return pieces_.empty(); }
    void clear();
    // Length, pieces and checksum: what goes into the journal in one write.
    std::vector<std::uint8_t> framed() const;

private:
    std::vector<std::uint8_t> command_;
    std::vector<std::uint8_t> pieces_;
};

// A file as the journal's header names it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The image file a journal extends.
struct ImageFile {
    std::uint32_t crc = 0;  // the checksum the file ends with
    std::uint64_t size = 0;
    FileIdentity file;
    std::int64_t changed_s = 0;  // its inode's change time
    std::uint32_t changed_ns = 0;
    bool operator==(const ImageFile&) const = default;
};

constexpr std::size_t journal_header_bytes = 68;
// Past this a journal is not read: the bench folds it long before (at
// ImageStore::journal_bound_bytes) and never lets it grow this long.
constexpr std::uint64_t journal_limit_bytes = std::uint64_t(16) << 20;
// No command changes more than this in one record: the whole reserved area
// twice over and the EEPROM, with room to spare.
constexpr std::uint32_t journal_record_limit_bytes = (2u << 20) + (64u << 10);

std::vector<std::uint8_t> journal_header(const ImageFile& image, const FileIdentity& journal);

// Where the journal's bytes come from: `read` fills `out` from offset `at`
// (false when it cannot).
struct JournalBytes {
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t at, std::span<std::uint8_t> out)> read;
};
JournalBytes journal_in_memory(std::span<const std::uint8_t> bytes);
JournalBytes journal_in_file(int fd);  // its size as it is now

enum class JournalState {
    none,          // no records: empty, only a header, or a header cut short
    whole,         // every record whole
    torn,          // whole records, then a torn end (dropped)
    damaged,       // a record fails its check and a whole record follows it
    bad_header,    // not a journal header this bench reads, with bytes after it
    other_image,   // begun on another image file: nothing applied
    too_long,      // past journal_limit_bytes: not read
    unreadable,    // the file could not be read
};

struct JournalFinding {
    JournalState state = JournalState::none;
    std::size_t records = 0;     // whole records applied
    std::uint64_t end = 0;       // the offset just past the last of them
    std::uint64_t damage_at = 0; // damaged: the record that fails its check
    std::uint64_t whole_at = 0;  // damaged: a whole record after it
    std::string first_command, last_command;  // of the records applied
    std::string why;             // other_image: how the files differ
};

JournalFinding replay_journal(const JournalBytes& journal, const ImageFile& image_file,
                              const FileIdentity& journal_file, DriveImage& image);

}  // namespace bench
