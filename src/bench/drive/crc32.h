// CRC-32 (IEEE 802.3, as zlib computes it): the checksum of the defect-list
// track and of the drive image.
#pragma once

#include <cstdint>
#include <span>

namespace bench {

class Crc32 {
public:
    void add(std::span<const std::uint8_t> bytes);
    std::uint32_t value() const { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace bench
