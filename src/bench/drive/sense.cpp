/*
 * Builds the whole block and cuts it last, so a small allocation just yields fewer bytes.
 */
#include "bench/drive/sense.h"

#include <algorithm>

namespace bench {

std::vector<std::uint8_t> fixed_sense(const Sense& s, std::size_t allocation)
{
    std::vector<std::uint8_t> bytes(fixed_sense_bytes, 0);
    bytes[0] = 0x70;  // current error, fixed format, information not valid
    bytes[2] = s.key & 0x0F;
    // The bytes after byte 7, 18 - 8 = 10; the value stays 10 when the block is cut.
    bytes[7] = std::uint8_t(fixed_sense_bytes - 8);
    bytes[12] = s.asc;
    bytes[13] = s.ascq;
    bytes.resize(std::min(allocation, fixed_sense_bytes));
    return bytes;
}

}  // namespace bench
