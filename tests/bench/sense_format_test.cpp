#include "bench/scsi/sense_format.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixed sense with the given bytes changed from 70h/key 05h/ASC 24h/ASCQ 00h.
Bytes fixed_with(std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes)
{
    Bytes s = fixed_sense(Sense{0x05, 0x24, 0x00});
    for (const auto& [at, value] : changes)
        s[at] = value;
    return s;
}

TEST(SenseFormat, descriptor_sense_is_given_in_the_fixed_format)
{
    // Header: 72h, key 05h, ASC 24h, ASCQ 00h; byte 7 the descriptors' length.
    struct Case {
        const char* what;
        Bytes descriptor;
        Bytes fixed;
    };
    const Case cases[] = {
        {"header only", {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}, fixed_with({})},
        {"deferred", {0x73, 0x05, 0x24, 0x00, 0, 0, 0, 0}, fixed_with({{0, 0x71}})},
        {"information that fits, VALID kept",
         {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78},
         fixed_with({{0, 0xF0}, {3, 0x12}, {4, 0x34}, {5, 0x56}, {6, 0x78}})},
        {"information too large for four bytes, VALID dropped",
         {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 12, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78},
         fixed_with({{3, 0x12}, {4, 0x34}, {5, 0x56}, {6, 0x78}})},
        {"command-specific, sense-key-specific, FRU and ILI in one list",
         {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 28,
          0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0xCA, 0xFE, 0xBA, 0xBE,
          0x02, 0x06, 0, 0, 0xC0, 0x00, 0x02, 0,
          0x03, 0x02, 0, 0x42,
          0x05, 0x02, 0, 0x20},
         fixed_with({{2, 0x25}, {8, 0xCA}, {9, 0xFE}, {10, 0xBA}, {11, 0xBE}, {14, 0x42}, {15, 0xC0}, {17, 0x02}})},
        {"a descriptor cut short by the additional length is left out",
         {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 6, 0x03, 0x02, 0, 0x42, 0x00, 0x0A},
         fixed_with({{14, 0x42}})},
        {"the header alone, cut short", {0x72, 0x05}, fixed_sense(Sense{0x05, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(is_descriptor_sense(c.descriptor));
        EXPECT_EQ(fixed_format_sense(c.descriptor), c.fixed);
    }
}

TEST(SenseFormat, fixed_sense_stays_as_sent_and_a_short_one_is_made_whole)
{
    Bytes full = fixed_with({{3, 0x11}, {17, 0x99}});
    full.push_back(0xAB);  // vendor bytes past the 18 stay
    EXPECT_FALSE(is_descriptor_sense(full));
    EXPECT_EQ(fixed_format_sense(full), full);
    // Eight bytes end before the ASC, so the rest up to `fixed_sense_bytes` is expected as zeros.
    const Bytes eight = {0x70, 0, 0x06, 0, 0, 0, 0, 0};
    Bytes whole = eight;
    whole.resize(fixed_sense_bytes);
    EXPECT_EQ(fixed_format_sense(eight), whole);
}

}  // namespace
}  // namespace bench
