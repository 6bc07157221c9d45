// Judging finished commands, the drive reset and the mode check, against
// the modelled drive and adapter.
#include <gtest/gtest.h>

#include "bench/drive/faults.h"
#include "bench/rig.h"
#include "bench/made_rig.h"
#include "buffers/buffers.h"
#include "drive/completion.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"
#include "utility/adapter_rig.h"
#include "utility/scratch_image.h"

namespace bench {
namespace {

struct DriveBench {
    explicit DriveBench(const std::vector<std::string>& faults = {}, bool drive = true)
    {
        RigOptions o;
        if (drive)
            o.drive_image = scratch_image();
        std::string error;
        for (const std::string& text : faults)
            EXPECT_TRUE(parse_fault(text, o.faults.emplace_back(), error)) << error;
        rig = made_rig(o);
    }
    // Runs body after start-up as the utility does it: adapter ready, target
    // 0, the 120-second time-out, the mode not yet known.
    ProgramEnd run(const std::function<void()>& body, const std::string& keys = {})
    {
        return rig->run(
            [&] {
                reset_utility_globals();
                EXPECT_EQ(initAHA(), 0);
                settargID(0);
                set_timeout(120);
                body();
            },
            keys);
    }
    const std::string& transcript() { return rig->pc().video().transcript(); }

    std::unique_ptr<Rig> rig;
};

int16_t test_unit_ready() { return exec6(0, 0, 0, 0, 0, 0); }

// Code sent with download-and-execute: the drive runs it (RAM mode).
void run_downloaded_code()
{
    test_unit_ready();  // the power-up unit attention
    for (int i = 0; i < 65536; ++i)
        bufa[i] = std::uint8_t(i * 3 + 1);
    setbuffer('A');
    setbufferstart(0);
    // Bytes 6 to 8 of the command are the length, 01 00 00 = 65536, so the whole of buffer A is
    // sent. Buffer and start address must be chosen before this call.
    exec10(0x3B, 0x04, 0x10, 0, 0, 0, 0x01, 0, 0, 0);
    test_unit_ready();  // the new code's unit attention
}

TEST(CheckReturncodes, good_status_is_accepted_and_leaves_the_mode)
{
    DriveBench b;
    int result = -1;
    b.run([&] {
        run_downloaded_code();
        // Set against the truth, as the drive now runs downloaded code. If good status changed the
        // mode, it would show here.
        ROMRAMMODE = ROM;
        test_unit_ready();
        result = check_returncodes(19);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ROMRAMMODE, ROM);
    EXPECT_EQ(b.transcript(), "");
}

TEST(CheckReturncodes, not_ready_means_rom_mode_only_before_the_first_mode_check)
{
    DriveBench b;
    int before = -1, after = -1;
    uint8_t mode_before = 0;
    b.run([&] {
        test_unit_ready();  // the power-up unit attention
        test_unit_ready();  // NOT READY, ASC 04h: the drive runs its ROM code
        before = check_returncodes(19);
        mode_before = ROMRAMMODE;
        // The same finished command is judged twice with no command in between; only busyflag
        // differs. While it is clear, NOT READY is accepted as a sign of ROM mode and gives 0.
        // Once set, the same answer is a failure that is printed, gives 1 and leaves the mode at
        // RAM.
        busyflag = 1;
        after = check_returncodes(19);
    });
    EXPECT_EQ(before, 0);
    EXPECT_EQ(mode_before, ROM);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(ROMRAMMODE, RAM);
    EXPECT_EQ(b.transcript(),
              "\nHost status = 00, target status = 02\nSensekey = 02, sensecode = 04, sensebyte14 = 00\n");
}

// The access key case needs no fault, as the modelled drive itself turns the key down. The medium
// error is put on the second command with opcode 00, because the first one only clears the unit
// attention.
TEST(CheckReturncodes, reports_each_kind_of_failure_in_its_own_words)
{
    const struct {
        const char* what;
        std::vector<std::string> faults;
        std::function<void()> command;
        const char* report;
    } cases[] = {
        {"a wrong access key",
         {},
         [] { exec10(0xEC, 0, 0x10, 0, 1, 2, 3, 4, 5, 0); },
         "\nSecurity Access violation ... Or Invalid Command\nor check that on older drives that the MFG jumper is "
         "removed.\n"},
        {"a medium error",
         {"op=00,nth=2,do=check=03/11/00"},
         [] { test_unit_ready(); },
         "\nHost status = 00, target status = 02\nSensekey = 03, sensecode = 11, sensebyte14 = 00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveBench b(c.faults);
        int result = -1;
        b.run([&] {
            test_unit_ready();  // the power-up unit attention
            c.command();
            result = check_returncodes(19);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(ROMRAMMODE, RAM);
        EXPECT_EQ(b.transcript(), c.report);
    }
}

// Uses the bare adapter with a scripted reply, so the target can answer BUSY (08). Sense data
// belongs to CHECK CONDITION, so the report has to show zeros and no leftovers.
TEST(CheckReturncodes, target_status_other_than_check_condition_shows_zero_sense)
{
    AdapterBench b;
    b.target.reply.status = ScsiStatus::busy;
    int result = -1;
    b.run([&] {
        busyflag = 1;
        test_unit_ready();
        result = check_returncodes(19);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(b.rig.pc().video().transcript(),
              "\nHost status = 00, target status = 08\nSensekey = 00, sensecode = 00, sensebyte14 = 00\n");
}

TEST(CheckReturncodes, selection_time_out_ends_the_program)
{
    DriveBench b({}, false);
    const ProgramEnd end = b.run([&] {
        test_unit_ready();
        check_returncodes(19);
        // Reached only if check_returncodes comes back; the exit is expected to leave the body
        // before this line.
        ADD_FAILURE() << "check_returncodes returned";
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, RUN_FAILED);
    EXPECT_EQ(b.transcript(), "\a\nSelection timeout: exiting QUORVEX");
}

TEST(CheckMode, ready_drive_is_in_ram_mode_after_one_command)
{
    DriveBench b;
    std::size_t commands = 0;
    b.run([&] {
        run_downloaded_code();
        const std::uint64_t before = b.rig->pc().memory().device_writes();
        check_mode();
        // Holds 0 or 1, not a number of commands: whether the modelled devices wrote to memory
        // during check_mode, which shows that it asked the drive and did not just set the mode.
        commands = b.rig->pc().memory().device_writes() != before;
    });
    EXPECT_EQ(ROMRAMMODE, RAM);
    EXPECT_EQ(busyflag, 1);
    EXPECT_TRUE(commands);
    EXPECT_EQ(b.transcript(), "");
}

// With the unit attention taken beforehand, check_mode's own command gets NOT READY. busyflag must
// be 1 afterwards, the state in which check_returncodes treats a later NOT READY as a failure.
TEST(CheckMode, drive_answering_not_ready_is_in_rom_mode)
{
    DriveBench b;
    b.run([&] {
        test_unit_ready();  // the power-up unit attention
        check_mode();
    });
    EXPECT_EQ(ROMRAMMODE, ROM);
    EXPECT_EQ(busyflag, 1);
    EXPECT_EQ(b.transcript(), "");
}

TEST(CheckMode, second_command_not_completing_ends_the_program)
{
    // No command clears the unit attention first, so check_mode's first try uses it up and a
    // second is needed. The fault hits that second one.
    DriveBench b({"op=00,nth=2,do=timeout"});
    const ProgramEnd end = b.run([&] {
        check_mode();  // the first answers with the unit attention, the second never
        ADD_FAILURE() << "check_mode returned";
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(b.transcript(), "\nDrive not responding to test unit ready: exiting QUORVEX");
}

TEST(CheckMode, selection_time_out_ends_the_program)
{
    DriveBench b({}, false);
    const ProgramEnd end = b.run([&] { check_mode(); });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(b.transcript(), "\a\nSelection timeout: exiting QUORVEX");
}

TEST(DoReset, drive_answering_after_the_reset_returns_after_a_second)
{
    DriveBench b;
    micros elapsed = 0;
    b.run([&] {
        // Times the reset on the modelled PC's clock, not in real time, so the bounds of 100 ms
        // and 2 s do not depend on the speed of the machine running the test.
        const micros start = b.rig->pc().scheduler().now_us();
        do_reset();
        elapsed = b.rig->pc().scheduler().now_us() - start;
    });
    EXPECT_EQ(b.transcript(), "");
    EXPECT_GE(elapsed, 100 * us_per_ms);  // the adapter's self-test at least
    EXPECT_LT(elapsed, 2 * us_per_s);
}

}  // namespace
}  // namespace bench
