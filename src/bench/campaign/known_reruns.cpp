#include "bench/campaign/known_reruns.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench/output_file.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bench::campaign {

namespace {

// XXH3's 128 bits: a cryptographic hash of the megabyte a rerun starts from would
// cost more than the run it stands for.
class Digest {
public:
    Digest() : state_(XXH3_createState(), XXH3_freeState) { XXH3_128bits_reset(state_.get()); }
    void add(const void* p, std::size_t n) { XXH3_128bits_update(state_.get(), p, n); }
    // Its length first, so that no two sequences of pieces run together alike.
    void add_sized(const void* p, std::size_t n)
    {
        const std::uint64_t size = n;
        add(&size, sizeof size);
        add(p, n);
    }
    std::string hex()
    {
        const XXH128_hash_t h = XXH3_128bits_digest(state_.get());
        char out[33];
        std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                      static_cast<unsigned long long>(h.low64));
        return out;
    }

private:
    std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state_;
};

}  // namespace

std::string rerun_digest(const DriveImage& image, const FolderFiles& files, const std::string& recalled)
{
    Digest d;
    // The image's layout says where each of its fields ends.
    image_pieces(image, [&d](std::span<const std::uint8_t> piece) { d.add(piece.data(), piece.size()); });
    const std::uint64_t count = files.size();
    d.add(&count, sizeof count);
    for (const auto& [name, bytes] : files) {
        d.add_sized(name.data(), name.size());
        d.add_sized(bytes.data(), bytes.size());
    }
    d.add_sized(recalled.data(), recalled.size());
    return d.hex();
}

bool known_good(const std::string& notes, const std::string& digest)
{
    return access((notes + "/" + digest).c_str(), F_OK) == 0;
}

void note_good(const std::string& notes, const std::string& digest)
{
    // A note that cannot be written costs only the reruns it would have saved.
    std::string ignored;
    write_whole_file(notes + "/" + digest, "", ignored);
}

}  // namespace bench::campaign
