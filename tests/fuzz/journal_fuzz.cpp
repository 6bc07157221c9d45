// Any bytes as the journal beside a valid drive image, of any size.  The
// first byte chooses how the input makes the journal:
//   0  a valid header for the image, then the input's bytes as they are
//   1  a valid header and records (record i sets EEPROM byte 300h + i to a
//      value the image does not hold), then the input's flips and a cut
//   2  a file longer than any journal: refused, never read
//   3  the input's bytes alone, header included
// Opening never crashes.  With the flips and the cut known, the records
// applied are exactly the whole ones before the first that changed, and
// none after it; a damaged journal is refused by a writer, which leaves it
// as it was, and one that is not is folded into the image just so.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/drive/image_store.h"
#include "bench/drive/journal.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint16_t first_address = 0x300;

const bench::DriveImage& factory()
{
    static const bench::DriveImage image = bench::factory_image({});
    return image;
}

// The image file written afresh, and the journal beside it made of
// `header` (when asked) and `body`; the journal's size set to `size` when
// that is larger.
void make_files(const std::string& image_path, bool header, const std::vector<std::uint8_t>& body,
                std::uint64_t size = 0)
{
    static const std::vector<std::uint8_t> image_bytes = bench::encode_image(factory());
    fuzz::write_bytes(image_path, image_bytes.data(), image_bytes.size());
    struct stat st {};
    FUZZ_CHECK(::stat(image_path.c_str(), &st) == 0);
    const std::string journal_path = image_path + ".journal";
    const int fd = ::open(journal_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    struct stat js {};
    FUZZ_CHECK(::fstat(fd, &js) == 0);
    std::vector<std::uint8_t> bytes;
    if (header)
        bytes = bench::journal_header(
            {bench::stored_crc(image_bytes), std::uint64_t(st.st_size), {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)},
             std::int64_t(st.st_ctim.tv_sec), std::uint32_t(st.st_ctim.tv_nsec)},
            {std::uint64_t(js.st_dev), std::uint64_t(js.st_ino)});
    bytes.insert(bytes.end(), body.begin(), body.end());
    FUZZ_CHECK(bench::write_whole(fd, bytes, 0) == 0);
    if (size > bytes.size())
        FUZZ_CHECK(::ftruncate(fd, off_t(size)) == 0);
    ::close(fd);
}

std::vector<std::uint8_t> file_bytes(const std::string& path) { return fuzz::read_bytes(path); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::string image_path = fuzz::scratch_file("korva.drive");
    const std::string journal_path = image_path + ".journal";
    const std::uint8_t mode = data[0] % 4;
    const std::vector<std::uint8_t> rest(data + 1, data + size);

    if (mode == 0 || mode == 3) {
        make_files(image_path, mode == 0, rest);
        bench::DriveImage image;
        std::string error;
        bench::load_image(image_path, image, error);
        return 0;
    }
    if (mode == 2) {
        std::uint64_t extra = 0;
        for (std::size_t i = 0; i < rest.size() && i < 5; ++i)
            extra |= std::uint64_t(rest[i]) << (8 * i);
        make_files(image_path, true, {}, bench::journal_limit_bytes + 1 + extra);
        bench::DriveImage image;
        std::string error;
        FUZZ_CHECK(!bench::load_image(image_path, image, error));
        FUZZ_CHECK(error.find("more than any journal holds") != std::string::npos);
        return 0;
    }

    // Records, then what the input does to them: flips (two bytes of
    // offset, one of xor), the last pair of bytes a cut when the input's
    // length is odd.
    const std::size_t records = rest.empty() ? 0 : rest[0] % 12;
    std::vector<std::uint8_t> body;
    std::vector<std::size_t> starts;
    std::vector<std::uint8_t> values;
    for (std::size_t i = 0; i < records; ++i) {
        const std::uint16_t address = std::uint16_t(first_address + i);
        const std::uint8_t value = std::uint8_t(~factory().eeprom.read(address));
        bench::JournalRecord r;
        r.command(0xED, 0x00);
        r.eeprom(address, std::vector<std::uint8_t>{value});
        if (i % 3 == 1)
            r.sectors(int(i), std::vector<std::uint8_t>(512, std::uint8_t(i)));
        starts.push_back(body.size());
        values.push_back(value);
        const std::vector<std::uint8_t> framed = r.framed();
        body.insert(body.end(), framed.begin(), framed.end());
    }
    starts.push_back(body.size());
    std::vector<std::uint8_t> changed = body;
    std::size_t at = 1;
    for (; at + 3 <= rest.size(); at += 3)
        if (!changed.empty())
            changed[(rest[at] | rest[at + 1] << 8) % changed.size()] ^= rest[at + 2];
    if (at + 2 == rest.size() && !changed.empty())
        changed.resize((rest[at] | rest[at + 1] << 8) % (changed.size() + 1));
    // The first record that is not whole as written, and whether a record
    // that is follows it.
    auto whole = [&](std::size_t i) {
        return starts[i + 1] <= changed.size() &&
               std::equal(body.begin() + std::ptrdiff_t(starts[i]), body.begin() + std::ptrdiff_t(starts[i + 1]),
                          changed.begin() + std::ptrdiff_t(starts[i]));
    };
    std::size_t first_changed = 0;
    while (first_changed < records && whole(first_changed))
        ++first_changed;
    bool whole_after = false;
    for (std::size_t i = first_changed + 1; i < records; ++i)
        whole_after = whole_after || whole(i);

    make_files(image_path, true, changed);
    const std::vector<std::uint8_t> journal_before = file_bytes(journal_path);
    bench::DriveImage image;
    std::string error;
    FUZZ_CHECK(bench::load_image(image_path, image, error));
    auto applied_just_so = [&](const bench::DriveImage& got) {
        for (std::size_t i = 0; i < records; ++i) {
            const std::uint16_t address = std::uint16_t(first_address + i);
            if (i < first_changed)
                FUZZ_CHECK(got.eeprom.read(address) == values[i]);
            else if (i > first_changed)
                FUZZ_CHECK(got.eeprom.read(address) == factory().eeprom.read(address));
        }
    };
    applied_just_so(image);

    // A writer: refuses damage, the journal and the image as they were, or
    // folds what it applied.
    {
        const auto store = bench::ImageStore::hold(image_path, bench::ImageAccess::write, error);
        FUZZ_CHECK(store != nullptr);
        bench::DriveImage held;
        const bool taken = store->load(held, true, error);
        if (whole_after)
            FUZZ_CHECK(!taken);
        if (!taken) {
            FUZZ_CHECK(store->journal().state == bench::JournalState::damaged);
            FUZZ_CHECK(file_bytes(journal_path) == journal_before);
            return 0;
        }
        applied_just_so(held);
    }
    FUZZ_CHECK(::access(journal_path.c_str(), F_OK) != 0);
    bench::DriveImage folded;
    FUZZ_CHECK(bench::load_image(image_path, folded, error));
    applied_just_so(folded);
    return 0;
}
