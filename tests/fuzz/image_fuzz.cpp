// Arbitrary bytes as a drive image file.  Built twice: image_fuzz loads the
// bytes as they are; with FIX_CRC (image_crc_fuzz) the last four bytes are
// first made the checksum of the rest, so that mutations of valid images
// reach the layout checks.  Loading never crashes; an image it accepts
// saves, loads back the same and saves to the same bytes again.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/drive/crc32.h"
#include "bench/drive/image.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
#ifdef FIX_CRC
    if (bytes.size() >= 4) {
        bench::Crc32 crc;
        crc.add(std::span(bytes).first(bytes.size() - 4));
        const std::uint32_t sum = crc.value();
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 4 + std::size_t(i)] = std::uint8_t(sum >> (8 * i));
    }
#endif
    static const std::string in = fuzz::scratch_file("in.drive");
    static const std::string out = fuzz::scratch_file("out.drive");
    fuzz::write_bytes(in, bytes.data(), bytes.size());

    bench::DriveImage image;
    std::string error;
    const bool loaded = bench::load_image(in, image, error);
    bench::DriveImage raw;
    std::string raw_error;
    const bool loaded_raw = bench::load_image_dropping_faults(in, raw, raw_error);
    FUZZ_CHECK(loaded <= loaded_raw);
    if (!loaded) {
        FUZZ_CHECK(error.compare(0, in.size() + 2, in + ": ") == 0);
        return 0;
    }

    FUZZ_CHECK(bench::save_image(out, image, error));
    const std::vector<std::uint8_t> saved = fuzz::read_bytes(out);
    bench::DriveImage again;
    FUZZ_CHECK(bench::load_image(out, again, error));
    FUZZ_CHECK(fuzz::same_image(image, again));
    FUZZ_CHECK(bench::save_image(out, again, error));
    FUZZ_CHECK(fuzz::read_bytes(out) == saved);
    return 0;
}
