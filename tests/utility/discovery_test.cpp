// Finding and initialising the host adapter on the modelled PC.
#include "utility/adapter_rig.h"

#include <array>
#include <memory>
#include <set>

#include "bench/made_rig.h"
#include "console/console.h"
#include "hostadapter/exit.h"

namespace bench {
namespace {

// Sits on one candidate port range: notes hard resets and interrupt resets,
// and passes everything on to the board there, if any.
class PortSpy : public IoDevice {
public:
    // First port of the four this spy is mapped on. A reset is counted only when it is written to
    // this port, so writes to the other three pass through uncounted.
    std::uint16_t base = 0;
    IoDevice* board = nullptr;
    int hard_resets = 0;
    int interrupt_resets = 0;

    // With no board behind it the spy reads 0xFF, as an undriven ISA bus does, so an empty range
    // still looks empty to the probe.
    std::uint8_t io_read(std::uint16_t port) override { return board ? board->io_read(port) : 0xFF; }
    void io_write(std::uint16_t port, std::uint8_t value) override
    {
        // The two bits are tested apart, so a write of 0xA0 would raise both tallies. Counting
        // comes before forwarding and does not depend on a board, which is how a probe of an empty
        // range is noticed.
        if (port == base && (value & 0x80))
            ++hard_resets;
        if (port == base && (value & 0x20))
            ++interrupt_resets;
        if (board)
            board->io_write(port, value);
    }
};

// Each entry starts a range of four ports, so 0x330 covers 0x330 to 0x333 and stops short of
// 0x334. Neighbouring entries therefore never share a port.
constexpr std::array<std::uint16_t, 6> candidate_ports = {0x330, 0x230, 0x234, 0x130, 0x134, 0x334};

// Spies on all six candidate ports, the rig's adapter behind its own.
class SpiedPorts {
public:
    // Construct this after the rig and keep it alive through the run: the port map is given the
    // addresses of the spies held inside this object, so it must not be copied or moved either.
    SpiedPorts(Rig& rig, std::uint16_t adapter_base)
    {
        for (std::size_t i = 0; i < spies_.size(); ++i) {
            spies_[i].base = candidate_ports[i];
            // At most one spy gets the adapter. The others keep a null board and show the program
            // an empty range.
            if (candidate_ports[i] == adapter_base)
                spies_[i].board = rig.adapter();
            rig.pc().io().map(candidate_ports[i], 4, &spies_[i]);
        }
    }
    // A set of bases drops the order and the number of resets, so a test can say which ranges were
    // probed without fixing how often each was reset.
    std::set<std::uint16_t> reset_ports() const
    {
        std::set<std::uint16_t> out;
        for (const PortSpy& s : spies_)
            if (s.hard_resets)
                out.insert(s.base);
        return out;
    }

private:
    std::array<PortSpy, 6> spies_;
};

// A board that answers the probe and the configuration but never takes the
// mailbox registration; its echo reply is scripted.
class StubbornBoard : public IoDevice {
public:
    // The scripted bytes are handed out in order after an echo command, whatever byte the program
    // asked to have echoed.
    explicit StubbornBoard(std::vector<std::uint8_t> echo) : echo_(std::move(echo)) {}

    std::uint8_t io_read(std::uint16_t port) override
    {
        switch (port & 3) {
        // Bit 4 is set in every reply, bit 2 while reply bytes wait and bit 3 once the board is
        // stuck. An idle board reads 0x10, one with a configuration reply waiting 0x14, and a
        // stuck one with nothing to read 0x18.
        case 0: return std::uint8_t(0x10 | (reply_.empty() ? 0 : 0x04) | (stuck_ ? 0x08 : 0));
        case 1: {
            if (reply_.empty())
                return 0;
            // The completion flags appear only as the last byte is taken: a three-byte reply
            // leaves them unchanged for two reads and sets 0x84 on the third.
            const std::uint8_t b = reply_.front();
            reply_.erase(reply_.begin());
            if (reply_.empty())
                flags_ = 0x84;
            return b;
        }
        case 2: return flags_;
        default: return 0xFF;
        }
    }
    void io_write(std::uint16_t port, std::uint8_t value) override
    {
        // An interrupt reset clears the flags but neither the waiting reply nor the stuck state. A
        // hard reset has no effect here at all, so a stuck board stays stuck for the rest of the
        // test.
        if ((port & 3) == 0 && (value & 0x20))
            flags_ = 0;
        if ((port & 3) != 1 || stuck_)
            return;
        // This must come before the command tests: the byte after 0x1F is the echo's argument, and
        // an argument of 0x0B would otherwise be taken for the configuration command.
        if (echo_pending_) {
            echo_pending_ = false;
            // The script is copied, not moved, because reading empties the reply and a repeated
            // echo must get the same bytes again.
            reply_ = echo_;
        } else if (value == 0x1F) {
            echo_pending_ = true;
        } else if (value == 0x0B) {
            reply_ = {0x20, 0x04, 0x07};
        } else if (value == 0x01) {
            stuck_ = true;  // the command register never empties
        }
    }

private:
    std::vector<std::uint8_t> echo_;
    std::vector<std::uint8_t> reply_;
    bool echo_pending_ = false;
    bool stuck_ = false;
    std::uint8_t flags_ = 0;
};

// The starting result of -1 matches neither of the results the tests expect, 0 and 5, so a body
// that ends before initAHA returns cannot pass by accident.
struct InitOutcome {
    int16_t result = -1;
    micros elapsed_us = 0;
    bool key_left = false;
};

// Runs initAHA once as a program on the rig. The times come from the rig's scheduler, so they are
// modelled microseconds and do not depend on the speed of the host.
InitOutcome run_init(Rig& rig, const std::string& keys = {})
{
    InitOutcome out;
    rig.run(
        [&] {
            // The utility keeps its state in globals that outlive a rig, so without this the
            // adapter table of an earlier test or case would carry over.
            reset_utility_globals();
            const micros start_us = rig.pc().scheduler().now_us();
            out.result = initAHA();
            out.elapsed_us = rig.pc().scheduler().now_us() - start_us;
            out.key_left = key_waiting();
        },
        keys);
    return out;
}

TEST(Discovery, port_option_chooses_the_ports_probed)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::uint16_t adapter_base;
        int16_t result;
        std::set<std::uint16_t> probed;
    };
    const std::set<std::uint16_t> all(candidate_ports.begin(), candidate_ports.end());
    const Case cases[] = {
        {"no option", {}, 0x330, 0, all},
        {"-P334", {"-P334"}, 0x334, 0, {0x334}},
        {"blank before the number", {"-P", "330"}, 0x330, 0, {0x330}},
        {"not a candidate port", {"-P300"}, 0x330, 5, {}},
        {"no hexadecimal digits", {"-Pxyz"}, 0x330, 0, all},
        {"lower case alone", {"-p230"}, 0x230, 0, {0x230}},
        {"lower case loses to upper case anywhere", {"-p230", "-P334"}, 0x230, 5, {0x334}},
        {"inside a control file name", {"QUOR-P234.CFG"}, 0x234, 0, {0x234}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RigOptions o;
        o.adapter->base = c.adapter_base;
        o.args = c.args;
        const std::unique_ptr<Rig> made = made_rig(o);
        ASSERT_TRUE(made);
        Rig& rig = *made;
        SpiedPorts spies(rig, c.adapter_base);
        const InitOutcome out = run_init(rig);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(spies.reset_ports(), c.probed);
        if (c.result == 0) {
            EXPECT_EQ(ha[0].baseport, c.adapter_base);
        }
    }
}

TEST(Discovery, ports_without_a_board_are_passed_over_at_once)
{
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    const auto vectors = startup_vectors();
    const InitOutcome out = run_init(rig);
    EXPECT_EQ(out.result, 5);
    EXPECT_LT(out.elapsed_us, us_per_s) << "no budget waited out";
    for (std::uint8_t v : {0x1B, 0x1C, 0x23})
        EXPECT_EQ(rig.pc().vector(v), vectors[v]) << "vector " << int(v);
    EXPECT_FALSE(rig.pc().memory().has_dos_block(PhysicalMemory::arena_base)) << "buffer block released";
}

TEST(Discovery, wrong_echo_byte_fails_the_probe_though_the_right_one_follows)
{
    RigOptions o;
    o.adapter->base = 0x334;
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    StubbornBoard board({0x54, 0x55});
    SpiedPorts spies(rig, 0x334);
    rig.pc().io().map(0x330, 4, &board);  // ahead of the spy at 330h
    const InitOutcome out = run_init(rig);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(num_host_adapters_found, 1);
    EXPECT_EQ(ha[0].baseport, 0x334);
}

TEST(Discovery, key_or_silence_during_mailbox_registration_gives_up_the_adapter)
{
    struct Case {
        const char* what;
        std::string keys;
        micros min_us, max_us;
    };
    // The budget is passed after three counts of the seconds counter.
    const Case cases[] = {{"key waiting", "x", 0, us_per_s}, {"no key", "", 2 * us_per_s, 4 * us_per_s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RigOptions o;
        o.adapter.reset();
        const std::unique_ptr<Rig> made = made_rig(o);
        ASSERT_TRUE(made);
        Rig& rig = *made;
        StubbornBoard board({0x55});
        rig.pc().io().map(0x330, 4, &board);
        const auto vectors = startup_vectors();
        const InitOutcome out = run_init(rig, c.keys);
        EXPECT_EQ(out.result, 5);
        EXPECT_EQ(out.key_left, !c.keys.empty()) << "the key stays in the buffer";
        EXPECT_GE(out.elapsed_us, c.min_us);
        EXPECT_LE(out.elapsed_us, c.max_us);
        for (std::uint8_t v : {0x1C, 0x73})
            EXPECT_EQ(rig.pc().vector(v), vectors[v]) << "vector " << int(v);
        EXPECT_TRUE(rig.pc().pic().mask_secondary() & 0x08);
    }
}

TEST(Discovery, configuration_naming_no_valid_channel_or_line_is_not_recorded)
{
    struct Case {
        const char* what;
        AdapterJumpers jumpers;
        int16_t result;
    };
    const Case cases[] = {
        {"DMA channel 1", {0x330, 11, 1, 7}, 5},
        {"interrupt line 13", {0x330, 13, 5, 7}, 5},
        {"DMA channel 0, line 15", {0x330, 15, 0, 7}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RigOptions o;
        o.adapter = c.jumpers;
        const std::unique_ptr<Rig> made = made_rig(o);
        ASSERT_TRUE(made);
        Rig& rig = *made;
        EXPECT_EQ(run_init(rig).result, c.result);
    }
}

TEST(Discovery, ready_adapter_has_its_line_channel_vector_and_identity_set_up)
{
    RigOptions o;
    o.adapter->scsi_id = 0x0F;  // whatever the board says is taken whole
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    ScriptedTarget target(rig.scsi());
    rig.scsi().attach(0, &target);
    // Left-overs in the memory the buffers will occupy.
    for (std::uint32_t i = 0; i < 0x20000; i += 0x1000)
        rig.pc().memory().set_byte(PhysicalMemory::arena_base + i, 0xEE);

    bool buffers_clear = true, ccbs_ready = true, addresses_match = true;
    std::ptrdiff_t b_minus_a = 0;
    std::uint8_t host_id = 0, type = 0;
    std::uint16_t stamp_high = 0xFFFF;
    int16_t command = -1;
    rig.run([&] {
        reset_utility_globals();
        ASSERT_EQ(initAHA(), 0);
        b_minus_a = bufb - bufa;
        for (std::uint32_t i = 0; i < 0x20000; ++i)
            buffers_clear = buffers_clear && bufa[i] == 0;
        for (int i = 0; i < 20; ++i) {
            ccbs_ready = ccbs_ready && ccb[i].cmd_length == 6 && ccb[i].sense_length == 0xFF;
            for (int b = 0; b < 6; ++b)
                ccbs_ready = ccbs_ready && ccb[i].command[b] == 0;
            const std::uint32_t a = physical_address(&ccb[i]);
            addresses_match = addresses_match && ccb_addr[i][0] == std::uint8_t(a >> 16) &&
                              ccb_addr[i][1] == std::uint8_t(a >> 8) && ccb_addr[i][2] == std::uint8_t(a);
        }
        host_id = get_host_ID();
        type = ha_type;
        fulltimercount = 0xFFFF;
        command = exec6(0, 0, 0, 0, 0, 0);
        stamp_high = fulltimercount;
    });
    EXPECT_EQ(b_minus_a, 0x10000);
    EXPECT_TRUE(buffers_clear);
    EXPECT_TRUE(ccbs_ready);
    EXPECT_TRUE(addresses_match);
    EXPECT_EQ(timeout, 3600);
    EXPECT_EQ(normal_attribute, 0x07);
    EXPECT_EQ(highlight_attribute, 0x70);
    EXPECT_EQ(host_id, 0x0F);
    EXPECT_EQ(type, 0x41);
    EXPECT_EQ(ha[0].DMA, 5);
    EXPECT_EQ(ha[0].interruptnum, 11);
    EXPECT_EQ(int_num, 0x73);
    EXPECT_EQ(rig.pc().vector(0x73), &INT_HANDLER);
    EXPECT_FALSE(rig.pc().pic().mask_secondary() & 0x08) << "line 11 unmasked";
    EXPECT_TRUE(rig.pc().dma().cascade(5));
    EXPECT_FALSE(rig.pc().dma().masked(5));
    EXPECT_EQ(command, 0);
    EXPECT_NE(stamp_high, 0xFFFF) << "the interrupt handler ran";
    EXPECT_EQ(rig.pc().pic().in_service(), 0) << "and acknowledged both controllers";
}

TEST(Discovery, fifth_adapter_is_not_written_past_the_table)
{
    const std::unique_ptr<Rig> made = made_rig({});
    ASSERT_TRUE(made);
    Rig& rig = *made;
    std::vector<std::unique_ptr<Aha1540>> more;
    for (std::uint16_t base : {0x230, 0x234, 0x130, 0x134})
        more.push_back(std::make_unique<Aha1540>(AdapterJumpers{base, 11, 5, 7}, rig.pc().io(), rig.pc().memory(),
                                                 rig.pc().scheduler(), rig.pc().pic(), rig.scsi()));
    int8_t found = -1;
    rig.run([&] {
        reset_utility_globals();
        set_up_timer();
        found = find_1540_boards(0xFFFF);
        restore_int_1C();
    });
    EXPECT_EQ(found, 4);
    EXPECT_EQ(num_host_adapters_found, 4);
    EXPECT_EQ(ha[3].baseport, 0x130);
}

TEST(Discovery, no_memory_for_the_buffers_ends_the_program_with_its_message)
{
    const std::unique_ptr<Rig> made = made_rig({});
    ASSERT_TRUE(made);
    Rig& rig = *made;
    const ProgramEnd end = rig.run([&] {
        reset_utility_globals();
        void* hog = nullptr;
        dos_allocate(0x7000, &hog);  // leaves less than 128 KB
        initAHA();
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, RUN_FAILED);
    EXPECT_EQ(rig.pc().video().transcript(), "\n\aCan't allocate memory for data buffers; exiting program");
}

}  // namespace
}  // namespace bench
