// Arbitrary argument vectors (NUL-separated in the input) through
// quorvex-drive, in a folder of its own that every run starts afresh with a
// factory image (a.drive), one whose checksum is spoilt (bad.drive) and a
// sector of data (s.bin).  Arguments naming anything outside that folder
// (a '/' in them) are not tried.  The tool ends with 0 and nothing on
// standard error, or 2 and one line there; it leaves no temporary file; and
// an access key it is given never shows in what it prints.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/tools/drive_tool.h"
#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path root = fuzz::scratch_dir() / "tool";
    fs::path work = root / "work";
    std::vector<std::uint8_t> image, damaged;

    Folder()
    {
        const std::string path = fuzz::scratch_file("factory.drive");
        std::string error;
        FUZZ_CHECK(bench::save_image(path, bench::factory_image({}), error));
        image = fuzz::read_bytes(path);
        damaged = image;
        damaged[damaged.size() / 2] ^= 0x01;
    }

    void reset() const
    {
        fs::remove_all(root);
        fs::create_directories(work);
        fuzz::write_bytes((work / "a.drive").string(), image.data(), image.size());
        fuzz::write_bytes((work / "bad.drive").string(), damaged.data(), damaged.size());
        const std::vector<std::uint8_t> sector(512, 0xA5);
        fuzz::write_bytes((work / "s.bin").string(), sector.data(), sector.size());
    }
};

bool is_key(const std::string& text)
{
    return text.size() == 10 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Folder folder;
    const std::vector<std::string> args = fuzz::split_arguments(data, size);
    for (const std::string& a : args)
        if (a.find('/') != std::string::npos || a.size() > 200)
            return -1;
    folder.reset();
    const fs::path home = fs::current_path();
    fs::current_path(folder.work);
    std::ostringstream out, err;
    const int rc = bench::run_drive_tool(args, out, err);
    fs::current_path(home);

    if (rc == 0)
        FUZZ_CHECK(err.str().empty());
    else {
        FUZZ_CHECK(rc == 2 && out.str().empty());
        const std::string e = err.str();
        const bool repeats_line_feed = std::any_of(
            args.begin(), args.end(), [](const std::string& a) { return a.find('\n') != std::string::npos; });
        FUZZ_CHECK(e.rfind("quorvex-drive: ", 0) == 0 && e.back() == '\n' &&
                   (repeats_line_feed || e.find('\n') == e.size() - 1));
    }
    // No temporary (NAME.XXXXXX) is left, unless the arguments named one.
    const auto temporary = [](const std::string& name) {
        const auto dot = name.rfind('.');
        return dot != std::string::npos && name.size() - dot == 7 &&
               std::all_of(name.begin() + std::ptrdiff_t(dot + 1), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    const bool names_temporary = std::any_of(args.begin(), args.end(), temporary);
    for (const auto& entry : fs::recursive_directory_iterator(folder.root))
        FUZZ_CHECK(names_temporary || !temporary(entry.path().filename().string()));

    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--key" || !is_key(args[i + 1]))
            continue;
        const std::string& key = args[i + 1];
        int mentions = 0;
        for (const std::string& a : args)
            mentions += a.find(key) != std::string::npos;
        if (mentions == 1)
            FUZZ_CHECK(out.str().find(key) == std::string::npos && err.str().find(key) == std::string::npos);
    }
    return 0;
}
