#include "bench/drive/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bench/drive/crc32.h"
#include "bench/scsi/command_set.h"

namespace bench {

namespace {

constexpr char magic_v1[8] = {'Q', 'V', 'X', 'J', 'R', 'N', 'L', '1'};
constexpr char magic_v2[8] = {'Q', 'V', 'X', 'J', 'R', 'N', 'L', '2'};
constexpr std::size_t header_v1_bytes = 16;

enum PieceKind : std::uint8_t { piece_eeprom = 1, piece_sectors = 2, piece_zeroed = 3, piece_command = 4 };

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

void put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    put32(out, std::uint32_t(v));
    put32(out, std::uint32_t(v >> 32));
}

std::uint32_t get16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }
std::uint64_t get64(const std::uint8_t* p) { return get32(p) | std::uint64_t(get32(p + 4)) << 32; }

std::uint32_t crc_of(std::span<const std::uint8_t> bytes)
{
    Crc32 crc;
    crc.add(bytes);
    return crc.value();
}

std::string hex8(std::uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

std::string command_name(std::uint32_t opcode, std::uint32_t byte1)
{
    const std::uint8_t cdb[2] = {std::uint8_t(opcode), std::uint8_t(byte1)};
    const CommandEncoding* e = find_encoding(cdb);
    return e ? e->name : "command " + hex8(opcode).substr(6) + "h";
}

// Checks a record's pieces against the image and, with `write`, applies
// them; false when a piece does not fit (then nothing is applied, as the
// caller checks before it writes).  `command` gets the command's name.
bool pieces_fit(std::span<const std::uint8_t> pieces, DriveImage& image, bool write, std::string& command)
{
    ReservedArea& area = image.reserved_area;
    const Geometry& g = area.geometry();
    for (std::size_t at = 0; at < pieces.size();) {
        if (pieces.size() - at < 5)
            return false;
        const std::uint8_t kind = pieces[at];
        const std::uint32_t where = get16(&pieces[at + 1]);
        const std::uint32_t count = get16(&pieces[at + 3]);
        at += 5;
        const std::size_t bytes = kind == piece_eeprom    ? count
                                  : kind == piece_sectors ? std::size_t(count) * sector_bytes
                                                          : 0;
        if (pieces.size() - at < bytes)
            return false;
        const bool fits = kind == piece_eeprom ? where + count <= Eeprom::size_bytes
                          : kind == piece_sectors || kind == piece_zeroed
                              ? int(where) < g.tracks() && area.holds(area.track_at(int(where)), int(count))
                              : kind == piece_command;
        if (!fits)
            return false;
        if (kind == piece_command)
            command = command_name(where, count);
        else if (write) {
            const auto data = pieces.subspan(at, bytes);
            if (kind == piece_eeprom)
                std::memcpy(image.eeprom.bytes.data() + where, data.data(), count);
            else
                area.write(area.track_at(int(where)), int(count), data);
        }
        at += bytes;
    }
    return true;
}

// The journal's bytes a window at a time: at most a record's worth held.
class Window {
public:
    explicit Window(const JournalBytes& journal) : journal_(journal) {}

    // `n` bytes at `at`, inside the journal; empty when they cannot be read.
    std::span<const std::uint8_t> get(std::uint64_t at, std::size_t n)
    {
        if (at >= base_ && at - base_ + n <= held_.size())
            return std::span(held_).subspan(std::size_t(at - base_), n);
        const std::uint64_t left = journal_.size - at;
        held_.resize(std::size_t(std::min<std::uint64_t>(left, std::max(n, piece_bytes))));
        base_ = at;
        if (!journal_.read(at, held_)) {
            held_.clear();
            failed = true;
            return {};
        }
        return std::span(held_).first(n);
    }

    bool failed = false;

private:
    static constexpr std::size_t piece_bytes = 256u << 10;
    const JournalBytes& journal_;
    std::vector<std::uint8_t> held_;
    std::uint64_t base_ = 0;
};

// The length of the record at `at` when it is whole: inside the journal,
// its checksum right and its pieces fitting the image.  `budget` bounds the
// bytes checked while looking past a damaged record.
std::optional<std::uint32_t> whole_record(Window& w, std::uint64_t at, std::uint64_t size, DriveImage& image,
                                          std::uint64_t& budget)
{
    if (size - at < 8)
        return std::nullopt;
    const auto head = w.get(at, 4);
    if (head.empty())
        return std::nullopt;
    const std::uint32_t length = get32(head.data());
    if (length > journal_record_limit_bytes || size - at - 8 < length)
        return std::nullopt;
    budget -= std::min<std::uint64_t>(budget, length + 8);
    const auto frame = w.get(at, 8 + std::size_t(length));
    std::string ignored;
    if (frame.empty() || crc_of(frame.first(4 + std::size_t(length))) != get32(&frame[4 + length]) ||
        !pieces_fit(frame.subspan(4, length), image, false, ignored))
        return std::nullopt;
    return length;
}

// How the journal's header ties it to an image file; "" when it does.
std::string tie(std::span<const std::uint8_t> h, bool v2, const ImageFile& image, const FileIdentity& journal)
{
    const std::uint32_t crc = get32(&h[8]);
    const std::uint64_t size = v2 ? get64(&h[12]) : image.size;
    if (crc != image.crc || size != image.size)
        return "it extends an image of " + std::to_string(size) + " bytes with checksum " + hex8(crc) +
               ", the image is " + std::to_string(image.size) + " bytes with checksum " + hex8(image.crc);
    if (!v2)
        return "";
    const ImageFile began{crc, size, {get64(&h[20]), get64(&h[28])}, std::int64_t(get64(&h[36])), get32(&h[44])};
    const FileIdentity own{get64(&h[48]), get64(&h[56])};
    // A journal still in its own file was begun beside this very image file.
    if (own == journal && !(began == image))
        return "the image file was replaced or changed since the journal began";
    return "";
}

}  // namespace

void JournalRecord::command(std::uint8_t opcode, std::uint8_t byte1)
{
    command_.clear();
    command_.push_back(piece_command);
    put16(command_, opcode);
    put16(command_, byte1);
}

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

void JournalRecord::clear()
{
    command_.clear();
    pieces_.clear();
}

std::vector<std::uint8_t> JournalRecord::framed() const
{
    std::vector<std::uint8_t> out;
    out.reserve(command_.size() + pieces_.size() + 8);
    put32(out, std::uint32_t(command_.size() + pieces_.size()));
    out.insert(out.end(), command_.begin(), command_.end());
    out.insert(out.end(), pieces_.begin(), pieces_.end());
    put32(out, crc_of(out));
    return out;
}

std::vector<std::uint8_t> journal_header(const ImageFile& image, const FileIdentity& journal)
{
    std::vector<std::uint8_t> out(magic_v2, magic_v2 + sizeof magic_v2);
    put32(out, image.crc);
    put64(out, image.size);
    put64(out, image.file.device);
    put64(out, image.file.inode);
    put64(out, std::uint64_t(image.changed_s));
    put32(out, image.changed_ns);
    put64(out, journal.device);
    put64(out, journal.inode);
    put32(out, crc_of(out));
    return out;
}

JournalBytes journal_in_memory(std::span<const std::uint8_t> bytes)
{
    return {bytes.size(), [bytes](std::uint64_t at, std::span<std::uint8_t> out) {
                if (at > bytes.size() || bytes.size() - at < out.size())
                    return false;
                std::copy_n(bytes.begin() + std::ptrdiff_t(at), out.size(), out.begin());
                return true;
            }};
}

JournalBytes journal_in_file(int fd)
{
    struct stat st {};
    const std::uint64_t size = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
    return {size, [fd](std::uint64_t at, std::span<std::uint8_t> out) {
                for (std::size_t done = 0; done < out.size();) {
                    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(at + done));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return false;
                    done += std::size_t(n);
                }
                return true;
            }};
}

JournalFinding replay_journal(const JournalBytes& journal, const ImageFile& image_file,
                              const FileIdentity& journal_file, DriveImage& image)
{
    JournalFinding f;
    const std::uint64_t size = journal.size;
    if (size == 0)
        return f;
    if (size > journal_limit_bytes) {
        f.state = JournalState::too_long;
        return f;
    }
    Window w(journal);
    const auto h = w.get(0, std::size_t(std::min<std::uint64_t>(size, journal_header_bytes)));
    if (h.empty()) {
        f.state = JournalState::unreadable;
        return f;
    }
    const bool v1 = h.size() >= header_v1_bytes && std::equal(magic_v1, magic_v1 + 8, h.begin()) &&
                    crc_of(h.first(12)) == get32(&h[12]);
    const bool v2 = h.size() >= journal_header_bytes && std::equal(magic_v2, magic_v2 + 8, h.begin()) &&
                    crc_of(h.first(journal_header_bytes - 4)) == get32(&h[journal_header_bytes - 4]);
    if (!v1 && !v2) {
        // A header cut short by a kill as the journal began: no records.
        if (size > journal_header_bytes)
            f.state = JournalState::bad_header;
        return f;
    }
    f.why = tie(h, v2, image_file, journal_file);
    if (!f.why.empty()) {
        f.state = JournalState::other_image;
        return f;
    }
    f.end = v2 ? journal_header_bytes : header_v1_bytes;
    std::uint64_t budget = 64 * size + journal_limit_bytes;
    while (f.end < size) {
        const std::optional<std::uint32_t> length = whole_record(w, f.end, size, image, budget);
        if (!length)
            break;
        const auto pieces = w.get(f.end + 4, *length);
        std::string command;
        pieces_fit(pieces, image, true, command);
        if (f.records == 0)
            f.first_command = command;
        f.last_command = command;
        f.end += 8 + *length;
        ++f.records;
    }
    if (w.failed) {
        f.state = JournalState::unreadable;
        return f;
    }
    if (f.end == size) {
        f.state = f.records == 0 ? JournalState::none : JournalState::whole;
        return f;
    }
    // A whole record anywhere after the one that fails makes it damage.
    f.state = JournalState::torn;
    for (std::uint64_t at = f.end + 1; at + 8 <= size && !w.failed; ++at) {
        // Past the budget, what follows cannot all be checked: damage too.
        if (budget == 0) {
            f.state = JournalState::damaged;
            break;
        }
        if (whole_record(w, at, size, image, budget)) {
            f.state = JournalState::damaged;
            f.whole_at = at;
            break;
        }
    }
    if (w.failed)
        f.state = JournalState::unreadable;
    if (f.state == JournalState::damaged)
        f.damage_at = f.end;
    return f;
}

}  // namespace bench
