// Program start and the orderly exit, seen from the modelled PC.
#include <gtest/gtest.h>

#include "bench/made_rig.h"
#include "bench/rig.h"
#include "console/console.h"
#include "hostadapter/exit.h"
#include "run/main.h"
#include "utility/scratch_image.h"
#include "utility/utility_globals.h"

namespace bench {
namespace {

TEST(ProgramStart, exit_puts_every_vector_back_and_masks_the_adapter_line)
{
    RigOptions o;
    o.drive_image = scratch_image();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    const auto before = startup_vectors();
    reset_utility_globals();
    const ProgramEnd end = rig.run_main(quorvex_main, "x<ESC>");
    ASSERT_TRUE(end.exited) << end.what;
    EXPECT_EQ(end.status, RUN_FAILED);  // escape at the drive-ready prompt
    for (std::uint8_t v : {0x1B, 0x1C, 0x23, 0x73})
        EXPECT_EQ(rig.pc().vector(v), before[v]) << "vector " << int(v);
    EXPECT_TRUE(rig.pc().pic().mask_secondary() & 0x08);  // line 11
    EXPECT_TRUE(rig.pc().dma().cascade(5));               // left in cascade mode
    EXPECT_FALSE(rig.pc().dma().masked(5));
    EXPECT_FALSE(rig.pc().memory().has_dos_block(PhysicalMemory::arena_base));
}

TEST(ProgramStart, tick_service_counts_eighteen_ticks_to_a_second)
{
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    std::uint16_t seconds = 0, total = 0;
    std::uint8_t ticks = 0;
    rig.run([&] {
        reset_utility_globals();
        set_up_timer();
        tickcount = 0;
        timercount = 0;
        totaltickcount = 0;
        const std::uint32_t start = bios_tick_count();
        while (bios_tick_count() - start < 18)
            platform_poll();
        seconds = timercount;
        ticks = tickcount;
        total = totaltickcount;
        restore_int_1C();
        dos_exit(0);
    });
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(total, 18);
    EXPECT_EQ(rig.pc().vector(0x1C), startup_vectors()[0x1C]);
}

TEST(ProgramStart, delaysec_lasts_between_n_minus_one_and_n_counts)
{
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    micros zero = -1, three = 0;
    rig.run([&] {
        reset_utility_globals();
        set_up_timer();
        micros t0 = Rig::current()->pc().scheduler().now_us();
        delaysec(0);
        zero = Rig::current()->pc().scheduler().now_us() - t0;
        t0 = Rig::current()->pc().scheduler().now_us();
        delaysec(3);
        three = Rig::current()->pc().scheduler().now_us() - t0;
        dos_exit(0);
    });
    EXPECT_EQ(zero, 0);
    EXPECT_GE(three, (2 * 18 - 1) * 54925);
    EXPECT_LE(three, (3 * 18 + 1) * 54925);
}

}  // namespace
}  // namespace bench
