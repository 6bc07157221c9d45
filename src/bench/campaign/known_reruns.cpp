#include "bench/campaign/known_reruns.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/campaign/reproducer.h"
#include "bench/output_file.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

fs::path kept_run(const std::string& notes, const std::string& digest) { return fs::path(notes) / (digest + ".run"); }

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

std::string rerun_digest(const DriveImage& image, const FolderFiles& files, const std::string& given)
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
    d.add_sized(given.data(), given.size());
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

bool known_run(const std::string& notes, const std::string& digest)
{
    std::error_code ec;
    return fs::is_directory(kept_run(notes, digest), ec);
}

fs::path kept_folder(const std::string& notes, const std::string& digest) { return kept_run(notes, digest) / "folder"; }

fs::path kept_outcome(const std::string& notes, const std::string& digest) { return kept_run(notes, digest) / "outcome"; }

void keep_run(const std::string& notes, const std::string& digest, const fs::path& folder, const fs::path& outcome)
{
    // A kept run holds a whole folder: kept while the scratch's file system
    // has room to spare, which the runs' own folders need more.
    struct statvfs room {};
    if (statvfs(notes.c_str(), &room) != 0 || room.f_bavail < room.f_blocks / 2)
        return;
    // Made aside and renamed into place whole; a second run that kept the
    // same meanwhile finds the name taken, and its copy goes.
    std::string aside = kept_run(notes, digest).string() + ".XXXXXX";
    if (!mkdtemp(aside.data()))
        return;
    std::string error;
    std::error_code ec;
    if (!copy_folder(folder, fs::path(aside) / "folder", error) ||
        !copy_folder(outcome, fs::path(aside) / "outcome", error) ||
        std::rename(aside.c_str(), kept_run(notes, digest).c_str()) != 0)
        fs::remove_all(aside, ec);
}

}  // namespace bench::campaign
