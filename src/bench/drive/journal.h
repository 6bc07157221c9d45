// The drive image's journal: one record per changing command, appended
// beside the image, so that a command costs one small write instead of the
// whole image.  A record holds what the command changed as the bytes now
// read (absolute contents, never a difference), so replaying a record twice,
// or one that the image already holds, changes nothing.
//
//   JournalRecord        one command's changes: EEPROM bytes, reserved-area
//                        sectors, tracks zeroed
//   journal_header(crc)  the journal's first bytes: it extends the image file
//                        whose stored checksum is `crc`
//   replay_journal(bytes, image_crc, image)   applies the whole records, in
//                        order, stopping at the first damaged one; a journal
//                        written for another image file is not applied
//
// Format (multi-byte numbers little-endian):
//   header  8 "QVXJRNL1", 4 the image file's stored CRC-32, 4 CRC-32 of both
//   record  4 length L, L bytes of pieces, 4 CRC-32 of the length and pieces
//   piece   1 kind: 1 EEPROM bytes (2 address, 2 count, the bytes);
//           2 sectors (2 track index, 2 count, count x 512 bytes from the
//           track's first sector on); 3 sectors zeroed (2 track, 2 count)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bench/drive/image.h"

namespace bench {

class JournalRecord {
public:
    void eeprom(std::uint16_t address, std::span<const std::uint8_t> bytes);
    void sectors(int track, std::span<const std::uint8_t> bytes);
    void zeroed(int track, int sectors);

    bool empty() const { return pieces_.empty(); }
    void clear() { pieces_.clear(); }
    // Length, pieces and checksum: what goes into the journal in one write.
    std::vector<std::uint8_t> framed() const;

private:
    std::vector<std::uint8_t> pieces_;
};

constexpr std::size_t journal_header_bytes = 16;
std::vector<std::uint8_t> journal_header(std::uint32_t image_crc);

struct Replayed {
    std::size_t records = 0;
    std::size_t end = 0;  // the offset just past the last whole record
};
Replayed replay_journal(std::span<const std::uint8_t> journal, std::uint32_t image_crc, DriveImage& image);

}  // namespace bench
