// SHA-256 (FIPS 180-4), as sha256sum prints it: what a campaign's manifest
// names its inputs and outputs by.
//
//   Sha256 h; h.add(bytes); h.hex()   64 lower-case hex digits
//   sha256_hex(bytes)                 the same at once
//   sha256_file(path, hex, error)     of a file's bytes; false when it
//                                     cannot be read
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench::campaign {

class Sha256 {
public:
    void add(std::string_view bytes);
    std::string hex();  // ends the hash: nothing may be added after

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_bytes_ = 0;
};

std::string sha256_hex(std::string_view bytes);
bool sha256_file(const std::string& path, std::string& hex, std::string& error);

}  // namespace bench::campaign
