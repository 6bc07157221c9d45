// A reproducible byte pattern for factory contents: the same seed gives the
// same bytes on every machine, so images and sample files compare.
#pragma once

#include <cstdint>

namespace bench {

class Pattern {
public:
    explicit Pattern(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}

    std::uint8_t next()
    {
        // xorshift32
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return std::uint8_t(state_ >> 24);
    }
    std::uint32_t below(std::uint32_t bound)
    {
        const std::uint32_t v =
            (std::uint32_t(next()) << 24) | (std::uint32_t(next()) << 16) | (std::uint32_t(next()) << 8) | next();
        return v % bound;
    }

private:
    std::uint32_t state_;
};

}  // namespace bench
