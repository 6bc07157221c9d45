#include "bench/drive/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bench/drive/crc32.h"
#include "bench/drive/faults.h"
#include "bench/output_file.h"

namespace bench {

namespace {

constexpr char magic[8] = {'Q', 'V', 'X', 'K', 'O', 'R', 'V', 'A'};
constexpr std::uint32_t format_version = 1;
constexpr std::uint32_t flag_jumper = 0x1;

class Writer {
public:
    void bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v) { u8(std::uint8_t(v)), u8(std::uint8_t(v >> 8)); }
    void u32(std::uint32_t v) { u16(std::uint16_t(v)), u16(std::uint16_t(v >> 16)); }
    void track(std::span<const std::uint8_t> t) { bytes(t.data(), t.size()); }
    std::vector<std::uint8_t> out;
};

// The same bytes handed on in pieces: the small fields gathered, each track
// where the image holds it.
class PieceWriter : public Writer {
public:
    explicit PieceWriter(const std::function<void(std::span<const std::uint8_t>)>& sink) : sink_(sink) {}
    void track(std::span<const std::uint8_t> t)
    {
        flush();
        sink_(t);
    }
    void flush()
    {
        if (!out.empty())
            sink_(out);
        out.clear();
    }

private:
    const std::function<void(std::span<const std::uint8_t>)>& sink_;
};

// The file's fields in their order, all but the closing checksum.
template <typename Out>
void lay_out(const DriveImage& image, Out& w)
{
    const Geometry& g = image.reserved_area.geometry();
    w.bytes(magic, sizeof magic);
    w.u32(format_version);
    w.u32(image.jumper_installed ? flag_jumper : 0);
    w.bytes(image.access_key.data(), image.access_key.size());
    w.u8(std::uint8_t(g.heads));
    w.u16(std::uint16_t(g.cylinders));
    w.u16(std::uint16_t(g.sectors_per_track));
    w.u16(std::uint16_t(sector_bytes));
    w.bytes(image.eeprom.bytes.data(), image.eeprom.bytes.size());
    std::string faults;
    for (const std::string& f : image.faults)
        faults += f + "\n";
    w.u32(std::uint32_t(faults.size()));
    w.bytes(faults.data(), faults.size());
    const std::vector<int> stored = image.reserved_area.tracks_with_data();
    w.u32(std::uint32_t(stored.size()));
    for (int t : stored) {
        const TrackAddress a = image.reserved_area.track_at(t);
        w.u16(a.cylinder);
        w.u8(a.head);
        w.track(image.reserved_area.track_bytes(t));
    }
}

// Keeps a reference to the input, so the vector has to outlive it. end is where the body stops,
// which lets decode_image keep the trailing checksum out of reach.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& in, std::size_t end) : in_(in), end_(end) {}
    bool bytes(void* p, std::size_t n)
    {
        // at_ never passes end_, so this subtraction cannot wrap, whereas at_ + n could for a huge
        // n. A refused read copies nothing.
        if (end_ - at_ < n)
            return false;
        std::memcpy(p, in_.data() + at_, n);
        at_ += n;
        return true;
    }
    bool u8(std::uint8_t& v) { return bytes(&v, 1); }
    bool u16(std::uint16_t& v)
    {
        std::uint8_t b[2];
        if (!bytes(b, 2))
            return false;
        v = std::uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool u32(std::uint32_t& v)
    {
        std::uint16_t lo = 0, hi = 0;
        if (!u16(lo) || !u16(hi))
            return false;
        v = lo | (std::uint32_t(hi) << 16);
        return true;
    }
    bool at_end() const { return at_ == end_; }
    std::size_t left() const { return end_ - at_; }

private:
    const std::vector<std::uint8_t>& in_;
    std::size_t end_;
    std::size_t at_ = 0;
};

std::string os_error() { return std::strerror(errno); }

}  // namespace

std::vector<std::uint8_t> encode_image(const DriveImage& image)
{
    Writer w;
    lay_out(image, w);
    Crc32 crc;
    crc.add(w.out);
    w.u32(crc.value());
    return std::move(w.out);
}

void image_pieces(const DriveImage& image, const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    PieceWriter w(sink);
    lay_out(image, w);
    w.flush();
}

std::uint32_t stored_crc(const std::vector<std::uint8_t>& in)
{
    const std::size_t n = in.size();
    if (n < 4)
        return 0;
    // The top byte is widened before its shift because, as an int, a value of 0x80 or more would
    // not fit after moving up 24 bits.
    return in[n - 4] | (in[n - 3] << 8) | (in[n - 2] << 16) | (std::uint32_t(in[n - 1]) << 24);
}

bool decode_image(const std::vector<std::uint8_t>& in, DriveImage& image, std::string& why)
{
    // Magic, version and checksum take 16 bytes. With at least that many present, the first two
    // reads below cannot fail, so their results are not tested.
    if (in.size() < sizeof magic + 8 || std::memcmp(in.data(), magic, sizeof magic) != 0) {
        why = "not a KORVA drive image";
        return false;
    }
    const std::size_t body = in.size() - 4;
    Crc32 crc;
    crc.add(std::span(in).first(body));
    Reader r(in, body);
    char m[sizeof magic];
    std::uint32_t version = 0, flags = 0, sum = 0;
    r.bytes(m, sizeof m);
    r.u32(version);
    // The version is judged before the checksum, so an image of another format is reported as such
    // and not as damaged.
    if (version != format_version) {
        why = "image format version " + std::to_string(version) + ", this bench reads version " +
              std::to_string(format_version);
        return false;
    }
    sum = stored_crc(in);
    if (crc.value() != sum) {
        why = "the image is damaged (checksum mismatch)";
        return false;
    }
    DriveImage out;
    std::uint8_t heads = 0;
    std::uint16_t cylinders = 0, sectors = 0, bytes_per_sector = 0;
    std::uint32_t fault_bytes = 0, tracks = 0;
    // The chain stops at the first short read. The fault length is held against the bytes left
    // before a string of that size is allocated, so a wrong length cannot ask for gigabytes.
    bool ok = r.u32(flags) && r.bytes(out.access_key.data(), out.access_key.size()) && r.u8(heads) &&
              r.u16(cylinders) && r.u16(sectors) && r.u16(bytes_per_sector) &&
              r.bytes(out.eeprom.bytes.data(), out.eeprom.bytes.size()) && r.u32(fault_bytes) &&
              fault_bytes <= r.left();
    const Geometry geometry{cylinders, heads, sectors};
    if (ok && (geometry != korva_geometry || bytes_per_sector != sector_bytes)) {
        why = "the image's reserved-area geometry is not a KORVA drive's";
        return false;
    }
    if (ok) {
        std::string text(fault_bytes, '\0');
        ok = r.bytes(text.data(), text.size()) && r.u32(tracks);
        for (std::size_t from = 0; ok && from < text.size();) {
            const auto nl = text.find('\n', from);
            ok = nl != std::string::npos;
            if (ok)
                out.faults.push_back(text.substr(from, nl - from));
            from = nl + 1;
        }
    }
    out.jumper_installed = flags & flag_jumper;
    for (std::uint32_t i = 0; ok && i < tracks; ++i) {
        std::uint16_t cylinder = 0;
        std::uint8_t head = 0;
        ok = r.u16(cylinder) && r.u8(head) && cylinder < geometry.cylinders && head < geometry.heads;
        if (ok) {
            std::vector<std::uint8_t> t(geometry.track_bytes());
            ok = r.bytes(t.data(), t.size());
            // After a short read t is still all zeros and gets loaded anyway; out is then dropped
            // below, and the caller's image stays as it was.
            out.reserved_area.load_track(out.reserved_area.track_index({std::uint8_t(cylinder), head}), t);
        }
    }
    // Bytes left over between the last track and the checksum also count as damage.
    if (!ok || !r.at_end()) {
        why = "the image is damaged (bad layout)";
        return false;
    }
    image = std::move(out);
    return true;
}

namespace {

bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A name of create_temporary's pattern beside the image.  Until its rename
// an image's temporary has no permissions, or its own with the sticky bit:
// that tells a killed writer's temporary from a user's file of such a name.
bool temporary_of(const std::string& image_name, const std::string& name)
{
    // The length is compared first, which makes name[n] and the range after it valid to look at.
    const std::size_t n = image_name.size();
    return name.size() == n + 1 + temporary_letters && name.compare(0, n, image_name) == 0 && name[n] == '.' &&
           std::all_of(name.begin() + std::ptrdiff_t(n + 1), name.end(), letter_or_digit);
}

// What the process's umask leaves of rw-r--r--, for a new image.
mode_t new_image_mode()
{
    // umask() can report the mask only by replacing it, which other threads would notice, so it is
    // read from /proc. A line with 0027 gives 0644 & ~0027 = 0640; with no such line the mode is
    // 0644.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(0644 & ~std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

}  // namespace

// Returns 0 or an errno value. pwrite may take only part of the bytes, so the loop goes on from
// done; a result of 0 becomes EIO, as retrying it could loop forever. After an error some bytes
// may already be written.
int write_whole(int fd, std::span<const std::uint8_t> bytes, std::size_t at)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += std::size_t(n);
    }
    return 0;
}

void remove_stale_temporaries(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path image(path);
    const std::string image_name = image.filename().string();
    const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!temporary_of(image_name, name) && !temporary_of(image_name + ".journal", name))
            continue;
        const std::string temp = it->path().string();
        struct stat st {};
        if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if ((st.st_mode & 07777) == 0 || (st.st_mode & S_ISVTX) != 0)
            ::unlink(temp.c_str());
    }
}

namespace {

// Stored text shown on a terminal: control and non-ASCII bytes as \xNN.
std::string printable(const std::string& text)
{
    constexpr std::size_t shown = 60;
    std::string out;
    for (const char c : text.substr(0, shown)) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b > 0x7E) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        } else
            out += c;
    }
    return text.size() > shown ? out + "..." : out;
}

}  // namespace

// Rewrites each fault in format_fault's form, so on false the entries before the bad one have
// already changed. The parser's own message is dropped because it quotes the text raw, control
// bytes included.
bool check_faults(std::vector<std::string>& faults, std::string& why)
{
    for (std::size_t i = 0; i < faults.size(); ++i) {
        Fault f;
        std::string ignored;
        if (!parse_fault(faults[i], f, ignored)) {
            why = "stored fault " + std::to_string(i + 1) + " of " + std::to_string(faults.size()) + ", \"" +
                  printable(faults[i]) + "\", does not parse";
            return false;
        }
        faults[i] = format_fault(f);
    }
    return true;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + os_error();
        return false;
    }
    std::vector<std::uint8_t> in;
    std::uint8_t buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        in.insert(in.end(), buf, buf + n);
    const bool failed = std::ferror(f);
    // The error text is fetched before fclose, which may change errno.
    const std::string why = failed ? os_error() : "";
    std::fclose(f);
    if (failed) {
        error = path + ": " + why;
        return false;
    }
    bytes = std::move(in);
    return true;
}

int write_image_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    struct stat st {};
    // A replaced image keeps its permissions, less the sticky bit, which is reserved for marking
    // temporaries.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? mode_t(st.st_mode & 07777 & ~S_ISVTX) : new_image_mode();
    std::string temp;
    const int fd = create_temporary(path, temp, 0);
    if (fd < 0)
        return errno;
    // The bytes and the size reach the disk before the new name does, so a
    // host that goes down meanwhile leaves the old file or the new one,
    // never an empty one; the times need not (a quarter of fsync's cost).
    // Until the rename the file carries no permissions, and then its own
    // with the sticky bit, which the rename's fchmod takes off again: a
    // writer killed at any moment before the rename leaves a temporary
    // marked as its own, one killed just after it an image that reads.
    int why = write_whole(fd, bytes, 0);
    if (why == 0 && (::fdatasync(fd) != 0 || ::fchmod(fd, mode | S_ISVTX) != 0))
        why = errno;
    if (why == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
        why = errno;
    if (why != 0)
        ::unlink(temp.c_str());
    else
        ::fchmod(fd, mode);
    // By now the rename may have happened, so an error from close alone does not mean that the old
    // image is still there. An earlier error is kept.
    if (::close(fd) != 0 && why == 0)
        why = errno;
    return why;
}

}  // namespace bench
