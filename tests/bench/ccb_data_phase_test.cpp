// A CCB's data phase handing data out where they lie in the PC's memory:
// only bytes the CCB may send, in one piece below the memory's end, else
// nothing moved and the target copies them.
#include <gtest/gtest.h>

#include "bench/adapter/ccb_data_phase.h"
#include "bench/pc/memory.h"

namespace bench {
namespace {

TEST(CcbDataPhase, data_out_are_read_in_place_only_where_the_ccb_lets_them_go_in_one_piece)
{
    PhysicalMemory memory;
    struct Case {
        const char* what;
        std::uint32_t pointer, length;
        CcbDirection direction;
        std::size_t asked;
        bool in_place;
    };
    const Case cases[] = {
        {"out, all of it", 0x20000, 0x10000, CcbDirection::out, 0x10000, true},
        {"the target decides", 0x20000, 0x10000, CcbDirection::target_decides, 0x10000, true},
        {"the direction checked against it", 0x20000, 0x10000, CcbDirection::in, 0x10000, false},
        {"no data", 0x20000, 0x10000, CcbDirection::none, 0x10000, false},
        {"more than the CCB's length", 0x20000, 0x8000, CcbDirection::out, 0x10000, false},
        {"past the memory's end", 0xFF000, 0x10000, CcbDirection::out, 0x10000, false},
        {"above the first megabyte", 0x100000, 0x10000, CcbDirection::out, 0x100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CcbDataPhase phase(memory, c.pointer, c.length, c.direction);
        const std::uint8_t* lying = phase.from_initiator_in_place(c.asked);
        EXPECT_EQ(lying != nullptr, c.in_place);
        EXPECT_EQ(phase.moved(), c.in_place ? c.asked : 0u);
        if (lying) {
            EXPECT_EQ(lying, memory.host(c.pointer));
        }
        EXPECT_FALSE(phase.overrun());
    }
}

}  // namespace
}  // namespace bench
