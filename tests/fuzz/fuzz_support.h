// What the bench's fuzz targets share: a check that stops the run where an
// expectation fails, a scratch folder of the process's own, and the drive
// image compared field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/drive/image.h"

namespace fuzz {

// Stops with the failed expectation named, so that the input is kept.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// A folder for this process's files (in memory where the host has
// /dev/shm), removed when the process ends normally.
inline const std::filesystem::path& scratch_dir()
{
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "quorvex-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_dir(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline std::string scratch_file(const std::string& name) { return (scratch_dir() / name).string(); }

inline void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    FUZZ_CHECK(bench::read_file(path, bytes, error));
    return bytes;
}

inline bool same_image(const bench::DriveImage& a, const bench::DriveImage& b)
{
    if (a.eeprom.bytes != b.eeprom.bytes || a.access_key != b.access_key || a.jumper_installed != b.jumper_installed ||
        a.faults != b.faults || a.reserved_area.geometry() != b.reserved_area.geometry())
        return false;
    for (int t = 0; t < a.reserved_area.geometry().tracks(); ++t) {
        const auto x = a.reserved_area.track_bytes(t);
        const auto y = b.reserved_area.track_bytes(t);
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end()))
            return false;
    }
    return true;
}

// Arguments as a fuzz input holds them: NUL-separated.
inline std::vector<std::string> split_arguments(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else
            arg.push_back(char(data[i]));
    }
    if (size > 0)
        args.push_back(arg);
    return args;
}

}  // namespace fuzz
