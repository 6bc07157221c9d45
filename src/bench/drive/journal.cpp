/*
 * Turns a command's changes into checksummed records and plays them back onto a drive image. The
 * recording methods queue pieces in call order, framed() wraps them as one record, and
 * replay_journal checks the header, then each record's length and checksum, before apply writes
 * its pieces. Replay cannot skip a bad record, because the start of the next is known only from
 * the length before it.
 */
#include "bench/drive/journal.h"

#include <cstring>

#include "bench/drive/crc32.h"

namespace bench {

namespace {

constexpr char journal_magic[8] = {'Q', 'V', 'X', 'J', 'R', 'N', 'L', '1'};

// These numbers are stored in journals, so changing one would make existing records misread or
// refused.
enum PieceKind : std::uint8_t { piece_eeprom = 1, piece_sectors = 2, piece_zeroed = 3 };

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

// The low half goes first: 0x00012345 is stored as 45 23 01 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

std::uint32_t crc_of(std::span<const std::uint8_t> bytes)
{
    Crc32 crc;
    crc.add(bytes);
    return crc.value();
}

// Applies one record's pieces; false (nothing applied) when a piece does
// not fit the image.
bool apply(std::span<const std::uint8_t> pieces, DriveImage& image)
{
    ReservedArea& area = image.reserved_area;
    const Geometry& g = area.geometry();
    // Checked whole first, so that a record is applied entirely or not at all.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t at = 0; at < pieces.size();) {
            if (pieces.size() - at < 5)
                return false;
            const std::uint8_t kind = pieces[at];
            const std::uint32_t where = get16(&pieces[at + 1]);
            const std::uint32_t count = get16(&pieces[at + 3]);
            at += 5;
            // A zeroed piece carries no data. An unknown kind also gets 0 here and is refused by
            // the fit check below.
            const std::size_t bytes = kind == piece_eeprom    ? count
                                      : kind == piece_sectors ? std::size_t(count) * sector_bytes
                                                              : 0;
            if (pieces.size() - at < bytes)
                return false;
            // Both numbers come from 16-bit fields, so their 32-bit sum cannot wrap. In a
            // 2048-byte EEPROM, 8 bytes at 2040 fit and 9 do not. The track index is checked
            // before track_at uses it.
            const bool fits = kind == piece_eeprom ? where + count <= Eeprom::size_bytes
                              : kind == piece_sectors || kind == piece_zeroed
                                  ? int(where) < g.tracks() && area.holds(area.track_at(int(where)), int(count))
                                  : false;
            if (!fits)
                return false;
            if (pass == 1) {
                const auto data = pieces.subspan(at, bytes);
                if (kind == piece_eeprom)
                    std::memcpy(image.eeprom.bytes.data() + where, data.data(), count);
                else
                    area.write(area.track_at(int(where)), int(count), data);
            }
            at += bytes;
        }
    }
    return true;
}

}  // namespace

void JournalRecord::eeprom(std::uint16_t address, std::span<const std::uint8_t> bytes)
{
    pieces_.push_back(piece_eeprom);
    put16(pieces_, address);
    put16(pieces_, std::uint32_t(bytes.size()));
    pieces_.insert(pieces_.end(), bytes.begin(), bytes.end());
}

// The bytes must be whole sectors: replay takes count times the sector size, so a remainder would
// be read as the next piece's header.
void JournalRecord::sectors(int track, std::span<const std::uint8_t> bytes)
{
    pieces_.push_back(piece_sectors);
    put16(pieces_, std::uint32_t(track));
    put16(pieces_, std::uint32_t(bytes.size() / sector_bytes));
    pieces_.insert(pieces_.end(), bytes.begin(), bytes.end());
}

void JournalRecord::zeroed(int track, int sectors)
{
    pieces_.push_back(piece_zeroed);
    put16(pieces_, std::uint32_t(track));
    put16(pieces_, std::uint32_t(sectors));
}

std::vector<std::uint8_t> JournalRecord::framed() const
{
    std::vector<std::uint8_t> out;
    out.reserve(pieces_.size() + 8);
    put32(out, std::uint32_t(pieces_.size()));
    out.insert(out.end(), pieces_.begin(), pieces_.end());
    // The checksum covers the length too. With 12 bytes of pieces it is taken over 16 bytes, and
    // the record is 20 long.
    put32(out, crc_of(out));
    return out;
}

std::vector<std::uint8_t> journal_header(std::uint32_t image_crc)
{
    std::vector<std::uint8_t> out(journal_magic, journal_magic + sizeof journal_magic);
    put32(out, image_crc);
    put32(out, crc_of(out));
    return out;
}

Replayed replay_journal(std::span<const std::uint8_t> journal, std::uint32_t image_crc, DriveImage& image)
{
    Replayed r;
    // Comparing with a freshly built header catches a wrong magic, another image's checksum and a
    // damaged header at once; end then stays 0.
    if (journal.size() < journal_header_bytes ||
        !std::equal(journal.begin(), journal.begin() + journal_header_bytes, journal_header(image_crc).begin()))
        return r;
    r.end = journal_header_bytes;
    while (journal.size() - r.end >= 8) {
        const std::uint32_t length = get32(&journal[r.end]);
        // Subtracting from what remains, which the loop keeps at 8 or more, avoids an overflow
        // with a huge stored length.
        if (journal.size() - r.end - 8 < length)
            break;
        const auto framed = journal.subspan(r.end, 4 + std::size_t(length));
        // The checksum is tested first, so apply never sees the pieces of a torn record.
        if (crc_of(framed) != get32(&journal[r.end + 4 + length]) || !apply(framed.subspan(4), image))
            break;
        r.end += 8 + length;
        ++r.records;
    }
    return r;
}

}  // namespace bench
