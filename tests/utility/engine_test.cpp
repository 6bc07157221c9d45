// The CCB and mailbox engine on the modelled PC, against the bench's adapter
// and a scripted target at ID 0.
#include "utility/adapter_rig.h"

#include <cstring>

#include "console/console.h"

namespace bench {
namespace {

// These tests drive the CCB and mailbox engine from program code and check what it leaves behind
// for its caller. Each one scripts the target through reply or reply_for, passes a lambda to run,
// and copies engine state such as last_mb_in, execution_passcount and bytes of ccb into locals
// while the program is still running. The expectations follow once run has returned. Commands go
// out either through exec6 and exec10, whose results are read from slot 19, or through slots
// loaded by hand and named in a command string.
constexpr std::uint16_t key_x = 0x2D78;

class EngineTest : public ::testing::Test, protected AdapterBench {
protected:
    // A key pressed while the command runs on the target.
    std::function<void()> press_key()
    {
        // Returns the action without performing it, so a reply can carry it in on_begin and the
        // key arrives only once that command has begun.
        return [this] { rig.pc().keyboard().type(key_x); };
    }
};

TEST_F(EngineTest, check_condition_completes_with_0_and_leaves_statuses_and_sense_for_the_caller)
{
    target.reply.status = ScsiStatus::check_condition;
    target.reply.sense = std::vector<std::uint8_t>(18, 0);
    target.reply.sense[2] = 0x25;  // ILI flag with ILLEGAL REQUEST: returned whole
    target.reply.sense[12] = 0x20;
    target.reply.sense[14] = 0x9C;
    int16_t result = -1;
    // host starts at 0xEE because the expected value is 0x00, so a status that was never fetched
    // cannot pass.
    std::uint8_t host = 0xEE, targ = 0, key = 0, code = 0, fru = 0;
    run([&] {
        result = exec10(0xEC, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        host = get_host_status(19);
        targ = get_targ_status(19);
        key = get_sensekey(19);
        code = get_sensecode(19);
        fru = get_sensebyte14(19);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host, 0x00);
    EXPECT_EQ(targ, 0x02);
    // 0x25 is the flag bit 0x20 together with key 5; a getter that masked off the upper bits would
    // return 0x05.
    EXPECT_EQ(key, 0x25);
    EXPECT_EQ(code, 0x20);
    EXPECT_EQ(fru, 0x9C);
}

TEST_F(EngineTest, sense_is_read_after_the_cdb_of_the_length_loaded_last)
{
    target.reply.status = ScsiStatus::check_condition;
    target.reply.sense = std::vector<std::uint8_t>(18, 0);
    target.reply.sense[2] = 0x06;
    std::uint8_t after6_byte26 = 0, after6_key = 0, after10_byte30 = 0, after10_key = 0;
    run([&] {
        uint8_t one[22];
        fill_commandstring(one, 1, 0);
        loadccb6(0, 0x00, 0, 0, 0, 0, 0);
        execute_commandstring(one, 1);
        // Sense data follows the CDB, which starts at byte 18 of the CCB. With a 6-byte CDB, sense
        // byte 2 is at 18 + 6 + 2 = 26; with a 10-byte CDB it moves to 18 + 10 + 2 = 30.
        after6_byte26 = reinterpret_cast<volatile uint8_t*>(&ccb[0])[26];
        after6_key = get_sensekey(0);
        // A different key for the second command, so that a value left from the first, at the old
        // offset, cannot be taken for the new one.
        target.reply.sense[2] = 0x05;
        loadccb10(0, 0x37, 0, 0x1E, 0, 0, 0, 0, 0, 4, 0);
        execute_commandstring(one, 1);
        after10_byte30 = reinterpret_cast<volatile uint8_t*>(&ccb[0])[30];
        after10_key = get_sensekey(0);
    });
    EXPECT_EQ(after6_byte26, 0x06);
    EXPECT_EQ(after6_key, 0x06);
    EXPECT_EQ(after10_byte30, 0x05);
    EXPECT_EQ(after10_key, 0x05);
}

TEST_F(EngineTest, no_device_at_the_target_id_completes_with_host_status_11h)
{
    int16_t result = -1;
    std::uint8_t host = 0;
    run([&] {
        settargID(3);
        result = exec6(0, 0, 0, 0, 0, 0);
        host = get_host_status(19);
    });
    // The command still counts as completed, so the result is 0 and only the host status tells the
    // caller that nobody answered.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host, 0x11);
    EXPECT_TRUE(target.commands.empty());
}

TEST_F(EngineTest, one_slot_named_three_times_posts_three_mailboxes_and_waits_for_three_completions)
{
    std::vector<std::uint8_t> string(5);
    int16_t result = -1;
    std::uint8_t out = 0, in = 0;
    std::uint32_t passes = 0;
    run([&] {
        loadccb6(0, 0x00, 0, 0, 0, 0, 0);
        fill_commandstring(string.data(), 3, 0, 0, 0);
        result = execute_commandstring(string.data(), 1);
        out = last_mb_out;
        in = last_mb_in;
        passes = execution_passcount;
    });
    // The first byte is the number of slots less one, here 3 - 1 = 2, and the slot numbers follow
    // it. The fifth byte stays 0, as nothing is stored past the third slot.
    EXPECT_EQ(string, std::vector<std::uint8_t>({0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(target.commands.size(), 3u);
    // Outgoing mailboxes 0, 1 and 2 were used, and completions came back in 20, 21 and 22. The
    // whole string counts as one pass, however many commands it holds.
    EXPECT_EQ(out, 2);
    EXPECT_EQ(in, 22);
    EXPECT_EQ(passes, 1u);
}

TEST_F(EngineTest, mailboxes_are_used_in_turn_from_outgoing_0_and_incoming_20_round_to_the_start)
{
    std::vector<std::pair<int, int>> positions;  // after each command
    std::vector<std::uint32_t> mailbox_ccb;
    run([&] {
        // There are 20 mailboxes in each direction, so the 21st command is the first that has to
        // wrap.
        for (int i = 0; i < 21; ++i) {
            exec6(0, 0, 0, 0, 0, 0);
            positions.emplace_back(last_mb_out, last_mb_in);
        }
        // Bytes 1 to 3 of a mailbox hold the CCB's physical address, high byte first: 01 23 45
        // would be 0x012345. The last command went round to mailbox 0 again, so it must point at
        // slot 19, the one exec6 uses.
        mailbox_ccb.push_back(std::uint32_t(mailbox[0][1]) << 16 | std::uint32_t(mailbox[0][2]) << 8 | mailbox[0][3]);
        mailbox_ccb.push_back(physical_address(&ccb[19]));
    });
    ASSERT_EQ(positions.size(), 21u);
    EXPECT_EQ(positions[0], std::make_pair(0, 20));
    EXPECT_EQ(positions[1], std::make_pair(1, 21));
    EXPECT_EQ(positions[19], std::make_pair(19, 39));
    EXPECT_EQ(positions[20], std::make_pair(0, 20));
    EXPECT_EQ(mailbox_ccb[0], mailbox_ccb[1]);
    EXPECT_EQ(target.commands.size(), 21u);
}

TEST_F(EngineTest, bus_reset_by_the_target_ends_the_wait_with_1_after_earlier_completions)
{
    target.reply_for = [](std::size_t n) {
        TargetReply r;
        // Commands are numbered from 0, so the first completes normally and the second resets the
        // bus while the engine waits for it.
        r.resets_bus = n == 1;
        return r;
    };
    int16_t result = -1, next = -1;
    std::uint8_t status_after = 0;
    bool mailboxes_free = false;
    run([&] {
        uint8_t two[22];
        loadccb6(0, 0x00, 0, 0, 0, 0, 0);
        loadccb6(1, 0x00, 0, 0, 0, 0, 0);
        fill_commandstring(two, 2, 0, 1);
        result = execute_commandstring(two, 1);
        // Mailboxes and status are examined before the next exec6, which would overwrite the state
        // the recovery left. All 40 entries count, 20 outgoing and 20 incoming, and a first byte
        // of 0 marks an entry free.
        mailboxes_free = true;
        for (int i = 0; i < 40; ++i)
            mailboxes_free = mailboxes_free && mailbox[i][0] == 0;
        status_after = port_in(statusport);
        next = exec6(0, 0, 0, 0, 0, 0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(mailboxes_free);
    EXPECT_EQ(target.resets, 3) << "initAHA's hard reset, the target's own reset, then the recovery's";
    EXPECT_EQ(status_after, 0x10) << "idle, mailboxes registered again";
    EXPECT_EQ(next, 0);
}

TEST_F(EngineTest, key_or_time_out_while_waiting_ends_the_run_and_resets_the_bus)
{
    struct Case {
        const char* what;
        bool first_completes;  // a completion is taken before the wait ends
        bool key;
        int16_t result;
        // Counted from the start, initAHA's hard reset included; a key seen
        // while completions are outstanding resets twice.
        int bus_resets;
        micros min_us, max_us;
    };
    // 121 counts of 18 ticks each: just under two minutes.
    const Case cases[] = {
        {"key before any activity", false, true, 3, 2, 0, us_per_s},
        {"key with a completion outstanding", true, true, 3, 3, 0, us_per_s},
        {"no answer before any activity", false, false, 2, 2, 119 * us_per_s, 121 * us_per_s},
        {"completion outstanding too long", true, false, 2, 2, 119 * us_per_s, 121 * us_per_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bench for each case keeps the reset count, mailbox positions and pending keys of one
        // case out of the next.
        AdapterBench bench;
        Rig& case_rig = bench.rig;
        ScriptedTarget& case_target = bench.target;
        case_target.reply_for = [&](std::size_t n) {
            TargetReply r;
            if (n == 0 && c.first_completes)
                return r;
            r.never_completes = true;
            // The key comes a moment after the command went out, while it is outstanding.
            if (c.key)
                r.on_begin = [&case_rig] {
                    case_rig.pc().scheduler().after(us_per_ms, [&case_rig] { case_rig.pc().keyboard().type(key_x); });
                };
            return r;
        };
        int16_t result = -1;
        bool key_left = true;
        micros elapsed_us = 0;
        bench.run([&] {
            set_timeout(120);
            uint8_t two[22];
            loadccb6(0, 0x00, 0, 0, 0, 0, 0);
            loadccb6(1, 0x00, 0, 0, 0, 0, 0);
            // When the first command completes, two slots are named so that the second stays
            // outstanding. Otherwise slot 0 alone is posted, and slot 1 is loaded but unused.
            fill_commandstring(two, c.first_completes ? 2 : 1, 0, 1);
            const micros start_us = case_rig.pc().scheduler().now_us();
            result = execute_commandstring(two, 1);
            // Measured on the modelled PC's clock. A time-out takes 121 * 18 = 2178 ticks of about
            // 54.9 ms, or 119.6 seconds, which lies between the 119 and 121 second bounds.
            elapsed_us = case_rig.pc().scheduler().now_us() - start_us;
            key_left = key_waiting();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(key_left) << "the key is consumed";
        EXPECT_EQ(case_target.resets, c.bus_resets);
        EXPECT_FALSE(case_rig.adapter()->in_flight()) << "the reset dropped the command";
        EXPECT_GE(elapsed_us, c.min_us);
        EXPECT_LE(elapsed_us, c.max_us);
    }
}

TEST_F(EngineTest, endless_string_runs_until_a_key)
{
    target.reply_for = [this](std::size_t n) {
        TargetReply r;
        // The key is typed as the sixth command begins, after five passes have been completed.
        if (n == 5)
            r.on_begin = press_key();
        return r;
    };
    int16_t result = -1;
    std::uint32_t passes = 0;
    run([&] {
        uint8_t one[22];
        loadccb6(0, 0x00, 0, 0, 0, 0, 0);
        fill_commandstring(one, 1, 0);
        // A pass count of 0 means no limit; the other tests pass 1 to run the string once.
        result = execute_commandstring(one, 0);
        passes = execution_passcount;
    });
    EXPECT_EQ(result, 3);
    // The sixth command reached the target but its pass is not counted, hence 5 passes against 6
    // commands.
    EXPECT_EQ(passes, 5u);
    EXPECT_EQ(target.commands.size(), 6u);
}

TEST_F(EngineTest, short_transfer_fills_the_front_of_the_buffer_and_leaves_the_rest)
{
    target.reply.data_in = {0x00, 0x1E, 0x00, 0x08};
    int16_t result = -1;
    std::vector<std::uint8_t> head;
    run([&] {
        // The pattern marks bytes the transfer did not touch. Six bytes are kept afterwards: the
        // four sent and the first two beyond them, which must still be 0xEE.
        std::memset(bufa, 0xEE, 16);
        // The CDB allows 0xFFFF bytes while the target sends 4; the shortfall is no error, and the
        // result is 0.
        result = exec10(0x37, 0, 0x1E, 0, 0, 0, 0, 0xFF, 0xFF, 0);
        head.assign(bufa, bufa + 6);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(head, std::vector<std::uint8_t>({0x00, 0x1E, 0x00, 0x08, 0xEE, 0xEE}));
}

TEST_F(EngineTest, hard_reset_registers_the_mailboxes_again_and_commands_carry_on)
{
    int16_t reset_result = -1, after = -1;
    std::uint8_t before_in = 0, after_in = 0;
    run([&] {
        exec6(0, 0, 0, 0, 0, 0);
        before_in = last_mb_in;
        reset_result = reset();
        after = exec6(0, 0, 0, 0, 0, 0);
        after_in = last_mb_in;
    });
    EXPECT_EQ(reset_result, 0);
    EXPECT_EQ(after, 0) << "the adapter starts again at mailbox 0, the engine finds it";
    EXPECT_EQ(before_in, 20);
    // Without the reset the second command would have completed in mailbox 21; 20 again shows that
    // both sides restarted together.
    EXPECT_EQ(after_in, 20);
    EXPECT_EQ(target.resets, 2) << "initAHA's hard reset and reset()'s: one bus reset each";
}

}  // namespace
}  // namespace bench
