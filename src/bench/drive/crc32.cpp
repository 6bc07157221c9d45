#include "bench/drive/crc32.h"

#include <array>

namespace bench {

namespace {

constexpr std::array<std::uint32_t, 256> make_table()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

}  // namespace

void Crc32::add(std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        state_ = table[(state_ ^ b) & 0xFF] ^ (state_ >> 8);
}

}  // namespace bench
