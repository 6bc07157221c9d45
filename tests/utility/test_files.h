// Files a test hands the utility by name: unique to the test process,
// removed when the test ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "utility/scratch_image.h"

namespace bench {

// Gives a test files to pass by name, and bytes to fill and check them with. A TestFile exists on
// disk only as long as the object, so the object must outlive every use of its path.
struct TestFile {
    explicit TestFile(const std::vector<std::uint8_t>& bytes, const std::string& suffix = ".bin")
    {
        path = scratch_image() + suffix;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TestFile() { std::filesystem::remove(path); }
    std::string path;
};

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(std::uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

inline std::vector<std::uint8_t> numbered_bytes(std::size_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> v(n);
    // The i / 251 term keeps 256-byte blocks from repeating: with seed 0, byte 0 is 0 and byte 256
    // is 1.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 7 + seed + i / 251);
    return v;
}

}  // namespace bench
