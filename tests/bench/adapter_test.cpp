// The host adapter alone: a fake target on the SCSI bus, the PC's memory and
// direct port I/O, with the bench clock stepped by hand.
#include "bench/adapter/aha1540.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

// The helpers below read the status and write the control byte at this port, pass command and
// reply bytes at base + 1 and read the interrupt flags at base + 2.
constexpr std::uint16_t base = 0x330;
// Each mailbox is four bytes, an action or completion code and then a 24-bit CCB address, so the
// eight of them take 9000h to 901Fh and stay clear of the CCBs at 9100h.
constexpr std::uint32_t mailboxes = 0x9000;  // four outgoing, then four incoming
constexpr int mailbox_count = 4;
constexpr std::uint32_t ccb_area = 0x9100;
// The room kept for one CCB: 18 fixed bytes, the CDB and the sense bytes stored behind it. The
// largest case here needs 18 + 10 + 32 = 60 bytes, which leaves space to check that the byte after
// them is untouched.
constexpr std::uint32_t ccb_size = 0x80;
constexpr std::uint32_t data_area = 0x30000;

// A scripted SCSI device. A test sets the public fields, which then hold for each command until
// they are changed; begin records the command and gives its duration, and finish moves the data
// and gives the status. What the device saw is kept in the lists for the test to check.
class FakeTarget : public ScsiTarget {
public:
    bool answers = true;
    micros duration_us = 5 * us_per_ms;
    ScsiStatus status = ScsiStatus::good;
    std::vector<std::uint8_t> data_in;   // sent to the initiator
    std::size_t data_out_wanted = 0;     // taken from the initiator
    std::vector<std::uint8_t> data_out;  // what came
    std::vector<std::uint8_t> sense;
    // Makes finish report no completion, after its time was recorded and during_finish has run.
    bool lose = false;
    // Called inside finish before the data move, so that a test can reset the bus at the very
    // moment a command ends.
    std::function<void()> during_finish;

    std::vector<ScsiCommand> begun;
    std::vector<micros> begun_at_us;
    std::vector<micros> finished_at_us;
    // The allocation of the latest sense request. It stays as it was when no request comes, so a
    // test that looks for none sets it to 0 first.
    std::size_t sense_asked = 0;
    int resets = 0;

    explicit FakeTarget(const Scheduler& clock) : clock_(clock)
    {
        // Byte n of the sense data holds A0h + n, up to BFh, so a stored value shows which
        // position it came from.
        for (int i = 0; i < 32; ++i)
            sense.push_back(std::uint8_t(0xA0 + i));
    }

    bool selectable() override { return answers; }
    std::optional<micros> begin(const ScsiCommand& cmd) override
    {
        begun.push_back(cmd);
        begun_at_us.push_back(clock_.now_us());
        return duration_us;
    }
    std::optional<Completion> finish(const ScsiCommand&, DataPhase& data) override
    {
        finished_at_us.push_back(clock_.now_us());
        if (during_finish)
            during_finish();
        if (lose)
            return std::nullopt;
        Completion c{status, 0};
        // The bus may move fewer bytes than offered, so the count comes from the data phase and
        // not from the size of the list. A test that sets both directions would get the count of
        // the second.
        if (!data_in.empty())
            c.bytes_moved = data.to_initiator(data_in.data(), data_in.size());
        if (data_out_wanted) {
            // The buffer is made as large as the wanted amount for the transfer and then trimmed
            // to what really came, so a short transfer leaves no padding in the record.
            data_out.assign(data_out_wanted, 0);
            c.bytes_moved = data.from_initiator(data_out.data(), data_out_wanted);
            data_out.resize(c.bytes_moved);
        }
        return c;
    }
    std::vector<std::uint8_t> request_sense(std::size_t allocation) override
    {
        sense_asked = allocation;
        // An allocation larger than the data gives what there is: FFh asks for 255 bytes and gets
        // 32.
        return {sense.begin(), sense.begin() + std::ptrdiff_t(std::min(allocation, sense.size()))};
    }
    void bus_reset() override { ++resets; }
    // Names its commands by opcode and hides byte 1, to show the trace asks.
    CommandLabel label(const ScsiCommand& cmd) const override
    {
        // The second value is a bit mask of CDB bytes to hide: 0002h has bit 1 set, so the trace
        // prints byte 1 as two stars.
        return {cmd.opcode() == 0x37 ? "FAKE 37" : "FAKE", 0x0002};
    }

private:
    const Scheduler& clock_;
};

// The bench the tests share: clock, ports, memory, interrupt controllers and bus, with the fake
// target at ID 0 and the adapter in between. The helpers act as the host would, through port and
// memory access, so a test sees the adapter as a driver does.
class AdapterTest : public ::testing::Test {
protected:
    explicit AdapterTest(AdapterJumpers jumpers = {}) : jumpers_(jumpers) {}

    // The trace and the target are in place before the adapter is built, so its first bus activity
    // would already be recorded and answered.
    void SetUp() override
    {
        trace_file_ = std::tmpfile();
        scsi.open_trace(trace_file_);
        scsi.attach(0, &target);
        adapter = std::make_unique<Aha1540>(jumpers_, io, memory, clock, pic, scsi);
    }
    void TearDown() override
    {
        // The adapter goes while the trace file is still open, so nothing it does on its way out
        // can write to a closed stream. A test that has already destroyed it loses nothing, as
        // resetting an empty pointer does nothing.
        adapter.reset();
        std::fclose(trace_file_);
    }

    void run_until(micros when_us)
    {
        // The clock stops at each event in turn and asks again for the next one, because running
        // an event may schedule another inside the same span. An event due exactly at when_us
        // still runs, which is why tests check at one microsecond before the end and then step one
        // more.
        for (auto next = clock.next_event_us(); next && *next <= when_us; next = clock.next_event_us()) {
            clock.advance_to(*next);
            clock.run_due();
        }
        clock.advance_to(when_us);
    }
    void run_for(micros delay_us) { run_until(clock.now_us() + delay_us); }

    std::uint8_t status() { return io.read(base); }
    std::uint8_t flags() { return io.read(base + 2); }
    void control(std::uint8_t value) { io.write(base, value); }
    void command(std::initializer_list<std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes)
            io.write(base + 1, b);
    }
    // Reads for as long as status bit 04h says a byte is waiting. Emptying the replies also
    // matters for the flags, since HACC is raised after the last byte is read.
    std::vector<std::uint8_t> replies()
    {
        std::vector<std::uint8_t> out;
        while (status() & 0x04)
            out.push_back(io.read(base + 1));
        return out;
    }
    // The request lines are a bit mask by interrupt number, so IRQ 11 is looked up as bit 11.
    bool irq_requested() const { return pic.requests() & (1u << jumpers_.irq); }

    void init_mailboxes()
    {
        // The count comes first and then the address, high byte first: 01 04 00 90 00. The
        // interrupt reset after it clears the command-complete flag, so that tests begin with
        // flags of 00h.
        command({0x01, mailbox_count, std::uint8_t(mailboxes >> 16), std::uint8_t(mailboxes >> 8),
                 std::uint8_t(mailboxes)});
        control(0x20);
    }

    static std::uint32_t ccb(int n) { return ccb_area + ccb_size * std::uint32_t(n); }
    // An initiator CCB for target 0 offering `length` bytes at the data area.
    void load_ccb(int n, std::vector<std::uint8_t> cdb, std::uint8_t sense_allocation = 0x00,
                  std::uint32_t length = 0x10000, std::uint8_t byte1 = 0x00)
    {
        const std::uint32_t at = ccb(n);
        // The whole slot is cleared, so statuses and sense bytes from an earlier case in the same
        // CCB cannot pass for new ones.
        for (std::uint32_t i = 0; i < ccb_size; ++i)
            memory.set_byte(at + i, 0);
        // Byte 1 holds the target ID in its top three bits and the direction bits below them: 40h
        // is ID 2, E0h is ID 7, and 08h and 10h on ID 0 check for data in and data out.
        memory.set_byte(at + 1, byte1);
        memory.set_byte(at + 2, std::uint8_t(cdb.size()));
        memory.set_byte(at + 3, sense_allocation);
        put24(at + 4, length);
        put24(at + 7, data_area);
        memory.write(at + 18, cdb.data(), cdb.size());
    }
    // Slot and CCB are chosen separately, so one CCB can sit in several mailboxes. The action byte
    // is written after the address, so the mailbox is whole by the time it counts as posted; the
    // board looks at it on start().
    void post(int slot, int n, std::uint8_t action = 0x01)
    {
        put24(mailboxes + 4u * std::uint32_t(slot) + 1, ccb(n));
        memory.set_byte(mailboxes + 4u * std::uint32_t(slot), action);
    }
    void start() { command({0x02}); }

    // The incoming mailboxes follow the four outgoing ones, so incoming slot 0 is at 9000h + 4 * 4
    // = 9010h.
    std::uint32_t in_box(int slot) const { return mailboxes + 4u * std::uint32_t(mailbox_count + slot); }
    std::uint8_t in_code(int slot) const { return memory.byte(in_box(slot)); }
    std::uint32_t in_ccb(int slot) const { return get24(in_box(slot) + 1); }

    // The board's 24-bit fields are stored high byte first, against the PC's own order: 10000h
    // becomes 01 00 00. Bits above the 24th are dropped.
    void put24(std::uint32_t at, std::uint32_t v)
    {
        memory.set_byte(at, std::uint8_t(v >> 16));
        memory.set_byte(at + 1, std::uint8_t(v >> 8));
        memory.set_byte(at + 2, std::uint8_t(v));
    }
    std::uint32_t get24(std::uint32_t at) const
    {
        return std::uint32_t(memory.byte(at)) << 16 | std::uint32_t(memory.byte(at + 1)) << 8 | memory.byte(at + 2);
    }

    std::string trace()
    {
        // The flush and rewind let the stream turn from writing to reading. Reading on to the end
        // of the file puts the position back where later trace lines belong, so this can be called
        // in the middle of a test and again afterwards.
        std::fflush(trace_file_);
        std::rewind(trace_file_);
        std::string text;
        for (int c; (c = std::fgetc(trace_file_)) != EOF;)
            text += char(c);
        return text;
    }

    AdapterJumpers jumpers_;
    // The order of these members matters: each one is declared after those it refers to, and
    // destruction runs the other way round. Virtual time stands still until run_until moves it, so
    // the tests do not depend on the speed of the machine.
    Scheduler clock{ClockMode::virtual_time};
    IoBus io;
    PhysicalMemory memory;
    InterruptControllers pic{io};
    ScsiBus scsi{clock};
    FakeTarget target{clock};
    std::unique_ptr<Aha1540> adapter;
    std::FILE* trace_file_ = nullptr;
};

// ---- Ports, resets and adapter commands -------------------------------------------

TEST_F(AdapterTest, hard_reset_resets_the_bus_then_shows_self_test_for_100_ms_then_30h)
{
    // A second device at another ID shows that the reset reaches the bus as a whole and not just
    // the target at ID 0.
    FakeTarget other{clock};
    scsi.attach(3, &other);
    control(0x80);
    EXPECT_EQ(target.resets, 1) << "HRST asserts SCSI RST";
    EXPECT_EQ(other.resets, 1);
    EXPECT_EQ(status(), 0x80);
    // Were these bytes taken, the echo would leave a reply waiting and the status after the
    // self-test would not be a plain 30h.
    command({0x1F, 0x55});  // ignored while the self-test runs
    run_for(Aha1540::self_test_us - 1);
    EXPECT_EQ(status(), 0x80);
    run_for(1);
    EXPECT_EQ(status(), 0x30);
    EXPECT_EQ(flags(), 0x00) << "the host reset the bus: no SCRD";
    EXPECT_EQ(io.read(base + 3), 0xFF);
    EXPECT_NE(trace().find("bus reset (adapter)"), std::string::npos);
}

TEST_F(AdapterTest, bus_reset_bit_alone_or_with_hard_reset_resets_every_device_without_scrd)
{
    FakeTarget other{clock};
    scsi.attach(3, &other);
    // The bus reset bit alone starts no self-test; the second write adds the hard reset, and the
    // count going from 1 to 2 shows that the two bits share one reset.
    control(0x10);
    EXPECT_EQ(target.resets, 1);
    EXPECT_EQ(other.resets, 1);
    EXPECT_EQ(flags(), 0x00);
    control(0x90);
    EXPECT_EQ(target.resets, 2) << "hard and bus reset together: one RST";
    EXPECT_EQ(status(), 0x80);
    run_for(Aha1540::self_test_us);
    EXPECT_EQ(status(), 0x30);
    EXPECT_EQ(flags(), 0x00);
}

TEST_F(AdapterTest, echo_handshake_raises_hacc_and_irq_until_interrupt_reset)
{
    // The steps build on each other: opcode, parameter, reply, then the interrupt. In the flags,
    // 80h says that something is pending and 04h is HACC, so 84h is command complete with nothing
    // else.
    command({0x1F});
    EXPECT_EQ(status() & 0x10, 0) << "busy while the parameter is awaited";
    command({0x55});
    EXPECT_EQ(status(), 0x24) << "INIT + DF, the byte taken at once (no CDF)";
    EXPECT_EQ(flags(), 0x00) << "HACC only after the reply is read";
    EXPECT_EQ(io.read(base + 1), 0x55);
    EXPECT_EQ(status(), 0x30);
    EXPECT_EQ(flags(), 0x84);
    EXPECT_TRUE(irq_requested());
    control(0x20);
    EXPECT_EQ(flags(), 0x00);
    EXPECT_FALSE(irq_requested());
}

TEST_F(AdapterTest, inquiry_replies_board_41h_options_30h_and_ascii_revision)
{
    command({0x04});
    // The replies are drained before the flags are checked, because the command counts as complete
    // only after its last byte is read.
    const auto reply = replies();
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[0], 0x41);
    EXPECT_EQ(reply[1], 0x30);
    // The revision is checked as two digits and not by value, so a change of revision does not
    // break the test.
    EXPECT_TRUE(std::isdigit(reply[2]) && std::isdigit(reply[3]));
    EXPECT_EQ(flags(), 0x84);
}

TEST_F(AdapterTest, invalid_commands_set_invdcmd_and_hacc_with_no_reply)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    // The start case depends on this fixture leaving the mailboxes uninitialised, and no earlier
    // case in the list sets them up.
    const Case cases[] = {
        {"unknown opcode 05h", {0x05}},        {"BusLogic opcode 81h", {0x81}},   {"1542C opcode 28h", {0x28}},
        {"start before mailbox init", {0x02}}, {"mailbox count 0", {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::uint8_t b : c.bytes)
            io.write(base + 1, b);
        EXPECT_EQ(status(), 0x31);
        EXPECT_EQ(flags(), 0x84);
        // Without this reset the flags of one case would still be standing in the next and would
        // satisfy its check.
        control(0x20);
        EXPECT_EQ(status(), 0x30) << "interrupt reset clears INVDCMD";
    }
    // A mailbox count of 0 is refused at once: the next byte is an opcode.
    command({0x01, 0x00, 0x1F, 0x66});
    EXPECT_EQ(io.read(base + 1), 0x66);
}

TEST_F(AdapterTest, mailbox_init_clears_init_and_start_then_raises_no_hacc)
{
    command({0x01, 0x04, 0x00, 0x90, 0x00});
    EXPECT_EQ(status(), 0x10);
    EXPECT_EQ(flags(), 0x84);
    // The flags are cleared first, so the 00h read after start() shows that start itself raises
    // none, not even with empty mailboxes.
    control(0x20);
    start();
    EXPECT_EQ(flags(), 0x00);
    EXPECT_EQ(status(), 0x10);
    // No time is run after the soft reset: unlike the hard reset, it shows 30h at once, without
    // the self-test.
    control(0x40);
    EXPECT_EQ(status(), 0x30) << "soft reset brings INIT back";
}

// A set of jumpers and the three bytes the configuration command must return for it.
struct ConfigCase {
    AdapterJumpers jumpers;
    std::uint8_t dma_byte, irq_byte, id_byte;
};

class AdapterConfigTest : public AdapterTest, public ::testing::WithParamInterface<ConfigCase> {
protected:
    // The jumpers go to the base constructor because SetUp, which runs later, builds the adapter
    // from them.
    AdapterConfigTest() : AdapterTest(GetParam().jumpers) {}
};

TEST_P(AdapterConfigTest, configuration_bytes_follow_the_jumpers_valid_or_not)
{
    command({0x0B});
    const auto reply = replies();
    ASSERT_EQ(reply.size(), 3u);
    // The DMA byte has the bit of the channel and the IRQ byte counts its bits from IRQ 9: channel
    // 5 gives 1 << 5 = 20h, and IRQ 11 gives 1 << (11 - 9) = 04h. The ID comes back unchanged, 0Fh
    // included.
    EXPECT_EQ(reply[0], GetParam().dma_byte);
    EXPECT_EQ(reply[1], GetParam().irq_byte);
    EXPECT_EQ(reply[2], GetParam().id_byte);
    EXPECT_EQ(flags(), 0x84);
    EXPECT_TRUE(irq_requested());
}

INSTANTIATE_TEST_SUITE_P(Jumpers, AdapterConfigTest,
                         ::testing::Values(ConfigCase{{0x330, 11, 5, 7}, 0x20, 0x04, 0x07},
                                           ConfigCase{{0x330, 9, 0, 7}, 0x01, 0x01, 0x07},
                                           ConfigCase{{0x330, 15, 7, 6}, 0x80, 0x40, 0x06},
                                           ConfigCase{{0x330, 13, 1, 7}, 0x02, 0x10, 0x07},
                                           ConfigCase{{0x330, 12, 6, 0x0F}, 0x40, 0x08, 0x0F}));

// ---- CCB execution ------------------------------------------------------------------

class AdapterCcbTest : public AdapterTest {
protected:
    // The base goes first, since the mailbox command is written to the ports of an adapter that
    // must already exist. From here on a start is accepted and the flags are 00h.
    void SetUp() override
    {
        AdapterTest::SetUp();
        init_mailboxes();
    }
};

TEST_F(AdapterCcbTest, command_runs_while_the_host_polls_and_completes_into_the_first_incoming_mailbox)
{
    // Five bytes against a data length of 64 KB is no error here, because the direction bits are 0
    // and the target decides how much it sends.
    target.data_in = {1, 2, 3, 4, 5};
    load_ccb(0, {0x37, 0, 0x1E, 0, 0, 0, 0, 0x10, 0, 0});
    post(0, 0);
    start();
    EXPECT_EQ(memory.byte(mailboxes), 0x00) << "the outgoing mailbox is freed when taken";
    ASSERT_EQ(target.begun.size(), 1u);
    EXPECT_EQ(target.begun[0].cdb_length, 10);
    EXPECT_EQ(target.begun[0].cdb[2], 0x1E);
    ASSERT_TRUE(adapter->in_flight());
    EXPECT_EQ(adapter->in_flight()->target, 0);

    // The command takes 5 ms, so at 4999 microseconds the mailbox and flags are still untouched,
    // and the next microsecond brings both.
    run_for(target.duration_us - 1);
    EXPECT_EQ(in_code(0), 0x00);
    EXPECT_EQ(flags(), 0x00);
    run_for(1);
    EXPECT_EQ(in_code(0), 0x01);
    EXPECT_EQ(in_ccb(0), ccb(0));
    EXPECT_EQ(flags(), 0x81);
    EXPECT_TRUE(irq_requested());
    // CCB byte 14 is the host status, what the adapter itself found, and byte 15 is the status the
    // target returned. Later tests tell failures apart by which of the two is set.
    EXPECT_EQ(memory.byte(ccb(0) + 14), 0x00);
    EXPECT_EQ(memory.byte(ccb(0) + 15), 0x00);
    EXPECT_EQ(memory.byte(data_area + 4), 5);
    EXPECT_FALSE(adapter->in_flight());
    EXPECT_NE(trace().find(" id=0 FAKE 37 "), std::string::npos) << "the target names its command";
    EXPECT_NE(trace().find(" cdb=37 ** 1E 00"), std::string::npos) << "and says which bytes to hide";
}

TEST_F(AdapterCcbTest, write_data_is_taken_from_memory_through_the_data_pointer)
{
    const std::uint8_t bytes[] = {9, 8, 7};
    // The data are placed in memory before the start, while the target fetches them at the end of
    // the command; the buffer has to stay intact until then.
    memory.write(data_area, bytes, 3);
    target.data_out_wanted = 3;
    load_ccb(0, {0x3B, 0x05, 0, 0, 0, 0, 0, 0, 3, 0});
    post(0, 0);
    start();
    run_for(target.duration_us);
    EXPECT_EQ(target.data_out, std::vector<std::uint8_t>({9, 8, 7}));
    EXPECT_EQ(in_code(0), 0x01);
}

TEST_F(AdapterCcbTest, check_condition_stores_automatic_sense_right_after_the_cdb)
{
    struct Case {
        std::size_t cdb_length;
        std::uint8_t allocation;
        std::size_t stored;
    };
    // An allocation of 00h means 14 bytes, 01h means no sense request, and other values are passed
    // on as they are, so FFh asks for 255 and stores the 32 the target has.
    const Case cases[] = {{6, 0x00, 14}, {10, 0x00, 14}, {6, 0x20, 32}, {10, 0xFF, 32}, {6, 0x01, 0}};
    target.status = ScsiStatus::check_condition;
    // The board goes round its outgoing and incoming mailboxes in step here, one command per case,
    // so a single index follows both: slots 0, 1, 2, 3 and then 0 again.
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CDB " << c.cdb_length << ", allocation " << int(c.allocation));
        load_ccb(0, std::vector<std::uint8_t>(c.cdb_length, 0));
        memory.set_byte(ccb(0) + 3, c.allocation);
        target.sense_asked = 0;
        post(slot, 0);
        start();
        run_for(target.duration_us);
        EXPECT_EQ(in_code(slot), 0x04);
        // The host must empty the mailbox, or the fifth case, back at slot 0, would wait for it
        // and never complete.
        memory.set_byte(in_box(slot), 0);
        control(0x20);
        slot = (slot + 1) % mailbox_count;
        EXPECT_EQ(memory.byte(ccb(0) + 14), 0x00);
        EXPECT_EQ(memory.byte(ccb(0) + 15), 0x02);
        // The sense bytes follow the CDB directly, so they move with its length: offset 18 + 6 =
        // 24 for a six-byte CDB and 28 for a ten-byte one.
        const std::uint32_t sense_at = ccb(0) + 18 + std::uint32_t(c.cdb_length);
        if (c.stored == 0) {
            EXPECT_EQ(target.sense_asked, 0u) << "no REQUEST SENSE";
            EXPECT_EQ(memory.byte(sense_at), 0x00);
            continue;
        }
        EXPECT_EQ(target.sense_asked, c.allocation == 0 ? 14u : std::size_t(c.allocation));
        EXPECT_EQ(memory.byte(sense_at), 0xA0);
        // With 14 bytes stored the last one is A0h + 13 = ADh.
        EXPECT_EQ(memory.byte(sense_at + std::uint32_t(c.stored) - 1), 0xA0 + c.stored - 1);
        EXPECT_EQ(memory.byte(sense_at + std::uint32_t(c.stored)), 0x00) << "nothing past the sense bytes";
    }
}

TEST_F(AdapterCcbTest, busy_target_status_completes_with_error_code)
{
    target.status = ScsiStatus::busy;
    load_ccb(0, {0, 0, 0, 0, 0, 0});
    post(0, 0);
    start();
    run_for(target.duration_us);
    // A busy target ends like a failed command, with code 04h and the SCSI BUSY status 08h in byte
    // 15, but it brings no sense request as CHECK CONDITION does.
    EXPECT_EQ(in_code(0), 0x04);
    EXPECT_EQ(memory.byte(ccb(0) + 15), 0x08);
    EXPECT_EQ(target.sense_asked, 0u);
}

TEST_F(AdapterCcbTest, selection_times_out_after_250_ms_with_host_status_11h)
{
    struct Case {
        const char* what;
        std::uint8_t byte1;
    };
    target.answers = false;
    // Three ways to get no answer: a device that is attached but silent, an ID with nothing
    // attached, and the adapter selecting itself. The board must treat them alike, with the same
    // wait and the same status.
    const Case cases[] = {{"target not answering", 0x00}, {"no device at ID 2", 0x40}, {"the adapter's own ID", 0xE0}};
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_ccb(0, {0, 0, 0, 0, 0, 0}, 0x00, 0x10000, c.byte1);
        // A value that is neither success nor the expected status, so the 11h found later must
        // have been written by the board.
        memory.set_byte(ccb(0) + 14, 0xEE);
        post(slot, 0);
        start();
        run_for(Aha1540::selection_timeout_us - 1);
        EXPECT_EQ(in_code(slot), 0x00);
        run_for(1);
        EXPECT_EQ(in_code(slot), 0x04);
        EXPECT_EQ(memory.byte(ccb(0) + 14), 0x11);
        memory.set_byte(in_box(slot), 0);
        slot = (slot + 1) % mailbox_count;
    }
    EXPECT_TRUE(target.begun.empty());
    EXPECT_NE(trace().find("selection timeout"), std::string::npos);
}

TEST_F(AdapterCcbTest, transfer_beyond_the_data_length_or_against_the_direction_bits_is_cut_with_12h)
{
    struct Case {
        const char* what;
        std::uint32_t length;
        std::uint8_t byte1;
        std::uint8_t host_status;
        std::size_t stored;
    };
    // The target always sends eight bytes; the length and the direction bits decide how many
    // arrive. With a length of 5, five are stored and the residual is 0; with direction bits 18h,
    // none are stored and the residual is 8.
    const Case cases[] = {
        {"fits", 8, 0x00, 0x00, 8},
        {"longer than the data length", 5, 0x00, 0x12, 5},
        {"checked in, sent in", 8, 0x08, 0x00, 8},
        {"checked out, sent in", 8, 0x10, 0x12, 0},
        {"no data allowed", 8, 0x18, 0x12, 0},
    };
    target.data_in = {1, 2, 3, 4, 5, 6, 7, 8};
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a zeroed buffer, or bytes from the case before would look like
        // data stored past the cut.
        for (std::uint32_t i = 0; i < 8; ++i)
            memory.set_byte(data_area + i, 0);
        load_ccb(0, {0x12, 0, 0, 0, 8, 0}, 0x00, c.length, c.byte1);
        memory.set_byte(ccb(0), 0x03);  // returning the residual
        post(slot, 0);
        start();
        run_for(target.duration_us);
        EXPECT_EQ(memory.byte(ccb(0) + 14), c.host_status);
        EXPECT_EQ(in_code(slot), c.host_status ? 0x04 : 0x01);
        EXPECT_EQ(get24(ccb(0) + 4), c.length - c.stored) << "residual";
        EXPECT_EQ(memory.byte(data_area + std::uint32_t(c.stored)), 0x00) << "nothing past the cut";
        if (c.stored) {
            // The data count up from 1, so the last byte stored has the same value as the number
            // of bytes stored.
            EXPECT_EQ(memory.byte(data_area + std::uint32_t(c.stored) - 1), c.stored);
        }
        memory.set_byte(in_box(slot), 0);
        slot = (slot + 1) % mailbox_count;
    }
}

TEST_F(AdapterCcbTest, checked_direction_with_fewer_bytes_moved_is_an_underrun_12h_with_the_residual)
{
    struct Case {
        const char* what;
        std::uint8_t operation;
        std::uint8_t byte1;
        bool sends;  // the target sends 4 bytes, or takes 4
        std::uint8_t host_status;
        std::uint32_t length_after;  // CCB bytes 4-6 afterwards
    };
    // Each case moves 4 of 16 bytes. A checked direction turns the shortage into host status 12h,
    // while an undecided one accepts it; operation 03h writes back 16 - 4 = 12 in both, and
    // operation 00h leaves the 16 as it was.
    const Case cases[] = {
        {"in checked, 4 of 16 sent", 0x03, 0x08, true, 0x12, 12},
        {"out checked, 4 of 16 taken", 0x03, 0x10, false, 0x12, 12},
        {"target decides, 4 of 16 sent", 0x03, 0x00, true, 0x00, 12},
        {"target decides, 4 of 16 taken", 0x03, 0x00, false, 0x00, 12},
        {"in checked, no residual asked", 0x00, 0x08, true, 0x12, 16},
    };
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both directions are cleared, because finish acts on either field and a leftover from the
        // last case would move data the wrong way as well.
        target.data_in.clear();
        target.data_out_wanted = 0;
        if (c.sends)
            target.data_in = {1, 2, 3, 4};
        else
            target.data_out_wanted = 4;
        load_ccb(0, {0x12, 0, 0, 0, 16, 0}, 0x00, 16, c.byte1);
        memory.set_byte(ccb(0), c.operation);
        post(slot, 0);
        start();
        run_for(target.duration_us);
        EXPECT_EQ(memory.byte(ccb(0) + 14), c.host_status);
        EXPECT_EQ(in_code(slot), c.host_status ? 0x04 : 0x01);
        EXPECT_EQ(get24(ccb(0) + 4), c.length_after);
        memory.set_byte(in_box(slot), 0);
        slot = (slot + 1) % mailbox_count;
    }
    // The target's own status was good; the error comes from the adapter's count, and the trace
    // has to show both.
    EXPECT_NE(trace().find("good, data underrun bytes=4"), std::string::npos) << trace();
}

TEST_F(AdapterCcbTest, bad_mailbox_action_or_ccb_fields_are_refused_without_reaching_the_target)
{
    struct Case {
        const char* what;
        std::uint8_t action;
        std::uint8_t operation;
        std::uint8_t cdb_length;
        std::uint8_t host_status;
    };
    const Case cases[] = {
        {"mailbox action 07h", 0x07, 0x00, 6, 0x15}, {"target-mode CCB", 0x01, 0x01, 6, 0x16},
        {"scatter/gather CCB", 0x01, 0x02, 6, 0x16}, {"bus device reset CCB", 0x01, 0x81, 6, 0x16},
        {"13-byte CDB", 0x01, 0x00, 13, 0x1A},
    };
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_ccb(0, {0, 0, 0, 0, 0, 0});
        memory.set_byte(ccb(0), c.operation);
        memory.set_byte(ccb(0) + 2, c.cdb_length);
        post(slot, 0, c.action);
        // No time is run after the start: a refusal is posted at once, since the bus is not
        // involved. The outgoing mailbox is freed all the same, so a bad entry does not block the
        // scan.
        start();
        EXPECT_EQ(memory.byte(mailboxes + 4u * std::uint32_t(slot)), 0x00);
        EXPECT_EQ(in_code(slot), 0x04);
        EXPECT_EQ(memory.byte(ccb(0) + 14), c.host_status);
        memory.set_byte(in_box(slot), 0);
        slot = (slot + 1) % mailbox_count;
    }
    EXPECT_TRUE(target.begun.empty());
}

// ---- Mailbox order -------------------------------------------------------------------

TEST_F(AdapterCcbTest, outgoing_mailboxes_are_scanned_round_robin_from_where_the_board_stopped)
{
    // The opcode carries the CCB number, so the order in which the target received the commands
    // can be read from them.
    for (int n = 0; n < 4; ++n)
        load_ccb(n, {std::uint8_t(0x10 + n), 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    // Taking the mailboxes frees them at once, so slot 0 can be posted again below while its first
    // CCB is still running.
    start();
    // Next scan starts at slot 2: slot 3 goes before slot 0.
    post(0, 2);
    post(3, 3);
    start();
    run_for(10 * target.duration_us);
    ASSERT_EQ(target.begun.size(), 4u);
    EXPECT_EQ(target.begun[0].opcode(), 0x10);
    EXPECT_EQ(target.begun[1].opcode(), 0x11);
    EXPECT_EQ(target.begun[2].opcode(), 0x13);
    EXPECT_EQ(target.begun[3].opcode(), 0x12);
    // One target runs one command at a time, in the order taken.
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_GE(target.begun_at_us[i], target.finished_at_us[i - 1]);
    // Incoming mailboxes fill in order of completion, whichever outgoing slot a CCB came from:
    // CCBs 0, 1, 3 and 2.
    EXPECT_EQ(in_ccb(0), ccb(0));
    EXPECT_EQ(in_ccb(1), ccb(1));
    EXPECT_EQ(in_ccb(2), ccb(3));
    EXPECT_EQ(in_ccb(3), ccb(2));
}

TEST_F(AdapterCcbTest, one_ccb_posted_three_times_runs_three_times)
{
    // The three postings share one address, so the board has to count them as separate commands
    // and not merge them by CCB. They run one after another and end at 5, 10 and 15 ms.
    load_ccb(0, {0, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 0);
    post(2, 0);
    start();
    run_for(3 * target.duration_us);
    EXPECT_EQ(target.begun.size(), 3u);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(in_code(slot), 0x01);
        EXPECT_EQ(in_ccb(slot), ccb(0));
    }
}

TEST_F(AdapterCcbTest, incoming_mailbox_is_written_only_once_the_host_has_emptied_it)
{
    memory.set_byte(in_box(0), 0x01);  // the host has not taken this one yet
    load_ccb(0, {0, 0, 0, 0, 0, 0});
    load_ccb(1, {0, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    start();
    // Long enough for both commands to end and for the board to have tried the full mailbox again,
    // so the empty second slot is no matter of timing.
    run_for(2 * target.duration_us + Aha1540::mailbox_retry_us);
    EXPECT_EQ(in_code(1), 0x00) << "the board waits for its turn, it does not skip";
    EXPECT_EQ(flags(), 0x00);
    memory.set_byte(in_box(0), 0x00);
    // One retry interval delivers both completions, since the second was held up by nothing but
    // the first.
    run_for(Aha1540::mailbox_retry_us);
    EXPECT_EQ(in_code(0), 0x01);
    EXPECT_EQ(in_ccb(0), ccb(0));
    EXPECT_EQ(in_code(1), 0x01);
    EXPECT_EQ(in_ccb(1), ccb(1));
    EXPECT_EQ(flags(), 0x81);
}

TEST_F(AdapterCcbTest, mailbox_flag_waits_while_a_command_complete_flag_is_pending)
{
    load_ccb(0, {0, 0, 0, 0, 0, 0});
    post(0, 0);
    start();
    // An adapter command is accepted while the CCB is still running. Reading its reply raises
    // HACC, which is left pending on purpose until the CCB completes.
    command({0x1F, 0x55});
    io.read(base + 1);
    EXPECT_EQ(flags(), 0x84);
    run_for(target.duration_us);
    // The mailbox itself is filled on time and only its flag is held back. The interrupt reset
    // clears 84h, and 81h for the full incoming mailbox takes its place.
    EXPECT_EQ(in_code(0), 0x01);
    EXPECT_EQ(flags(), 0x84);
    control(0x20);
    EXPECT_EQ(flags(), 0x81);
}

TEST_F(AdapterCcbTest, abort_returns_a_queued_ccb_as_aborted_and_an_unknown_one_as_not_found)
{
    load_ccb(0, {0x10, 0, 0, 0, 0, 0});
    load_ccb(1, {0x11, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    // Action 02h asks for an abort. One start takes the four slots in order, so CCB 1 is already
    // queued behind CCB 0 when its abort is read, while CCB 2 was never started and is not found.
    post(2, 1, 0x02);
    post(3, 2, 0x02);
    start();
    EXPECT_EQ(in_code(0), 0x02);
    EXPECT_EQ(in_ccb(0), ccb(1));
    EXPECT_EQ(in_code(1), 0x03);
    EXPECT_EQ(in_ccb(1), ccb(2));
    // Time enough for two commands, so a count of one shows that the aborted CCB never ran. The
    // running CCB then gets the third incoming slot, behind the two abort replies.
    run_for(2 * target.duration_us);
    EXPECT_EQ(target.begun.size(), 1u);
    EXPECT_EQ(in_code(2), 0x01);
    EXPECT_EQ(in_ccb(2), ccb(0));
}

TEST_F(AdapterCcbTest, lost_command_posts_nothing_and_the_next_one_runs)
{
    load_ccb(0, {0x10, 0, 0, 0, 0, 0});
    load_ccb(1, {0x11, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    target.lose = true;
    start();
    run_for(target.duration_us);
    // The first command was lost at 5 ms and the second began there; switching this off before 10
    // ms lets the second end normally. It gets incoming slot 0, because the lost one used none.
    target.lose = false;
    run_for(target.duration_us);
    EXPECT_EQ(in_code(0), 0x01);
    EXPECT_EQ(in_ccb(0), ccb(1));
    EXPECT_EQ(in_code(1), 0x00);
}

TEST_F(AdapterCcbTest, target_leaving_the_bus_mid_command_completes_it_at_once_with_13h)
{
    load_ccb(0, {0x10, 0, 0, 0, 0, 0});
    load_ccb(1, {0x11, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    start();
    // The target drops off at 2.5 ms, half way through its 5 ms, so a completion found now cannot
    // be the ordinary one.
    run_for(target.duration_us / 2);
    scsi.bus_free(&target);
    EXPECT_EQ(in_code(0), 0x04) << "completed with error, not held to its nominal end";
    EXPECT_EQ(in_ccb(0), ccb(0));
    EXPECT_EQ(memory.byte(ccb(0) + 14), 0x13);
    EXPECT_EQ(memory.byte(ccb(0) + 15), 0x00);
    EXPECT_NE(trace().find("unexpected bus free"), std::string::npos) << trace();
    // The CCB behind it runs next, and the first one's end never comes.
    ASSERT_EQ(target.begun.size(), 2u);
    memory.set_byte(in_box(0), 0);
    // This runs from 2.5 to 7.5 ms and so passes the time at which the first command would have
    // ended. A single finish in the record shows that its old event was dropped.
    run_for(target.duration_us);
    EXPECT_EQ(in_code(1), 0x01);
    EXPECT_EQ(in_ccb(1), ccb(1));
    EXPECT_EQ(target.finished_at_us.size(), 1u);
    // A target with nothing running that says so changes nothing.
    scsi.bus_free(&target);
    EXPECT_EQ(in_code(2), 0x00);
}

// ---- Resets while commands run -----------------------------------------------------------

TEST_F(AdapterCcbTest, bus_reset_by_a_target_sets_exactly_88h_and_drops_the_held_ccbs)
{
    load_ccb(0, {0x10, 0, 0, 0, 0, 0});
    load_ccb(1, {0x11, 0, 0, 0, 0, 0});
    post(0, 0);
    post(1, 1);
    // The reset comes from inside finish, and finish still returns a completion afterwards. The
    // board must discard it, since its CCB was dropped by the reset; false marks the reset as not
    // made by the host, which is what raises SCRD.
    target.during_finish = [this] { scsi.reset(false); };
    start();
    run_for(10 * target.duration_us);
    // The exact value matters: 80h and SCRD, 08h, without the mailbox flag 01h that a completion
    // would have added.
    EXPECT_EQ(flags(), 0x88);
    EXPECT_TRUE(irq_requested());
    EXPECT_EQ(target.resets, 1);
    EXPECT_EQ(target.begun.size(), 1u) << "the queued CCB is dropped too";
    EXPECT_EQ(in_code(0), 0x00);
    EXPECT_EQ(in_code(1), 0x00);
    EXPECT_FALSE(adapter->in_flight());
    const std::string lines = trace();
    ASSERT_NE(lines.find("aborted"), std::string::npos) << lines;
    // The first and the last match being the same place means the word occurs once, for the
    // command that was on the bus.
    EXPECT_EQ(lines.find("aborted"), lines.rfind("aborted")) << "the queued CCB never reached the bus: " << lines;
    EXPECT_NE(lines.find("bus reset (target)"), std::string::npos);
}

TEST_F(AdapterCcbTest, host_bus_reset_drops_the_running_ccb_and_the_adapter_keeps_its_mailboxes)
{
    struct Case {
        const char* what;
        std::uint8_t control;
        std::uint8_t status_after;
    };
    const Case cases[] = {{"bus reset", 0x10, 0x10}, {"hard and bus reset", 0x90, 0x30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set up again in each round, because the hard reset in the second case leaves the board
        // wanting its mailboxes once more: status 30h, where the bus reset alone leaves 10h.
        init_mailboxes();
        const int resets = target.resets;
        load_ccb(0, {0, 0, 0, 0, 0, 0});
        post(0, 0);
        start();
        ASSERT_TRUE(adapter->in_flight());
        control(c.control);
        EXPECT_FALSE(adapter->in_flight());
        EXPECT_EQ(target.resets, resets + 1);
        // Covers the self-test and the full length of the command, so a completion still scheduled
        // for the dropped CCB would show up in the mailbox.
        run_for(Aha1540::self_test_us + target.duration_us);
        EXPECT_EQ(status(), c.status_after);
        EXPECT_EQ(in_code(0), 0x00) << "no completion for a dropped CCB";
        EXPECT_EQ(flags(), 0x00) << "the host reset the bus: no SCRD";
    }
    EXPECT_NE(trace().find("timed out"), std::string::npos) << "the host gave up on the command";
}

TEST_F(AdapterCcbTest, destroying_the_adapter_frees_its_ports_and_forgets_its_commands)
{
    load_ccb(0, {0, 0, 0, 0, 0, 0});
    post(0, 0);
    start();
    adapter.reset();
    // With the adapter gone no one answers at its port, and the read gives FFh.
    EXPECT_EQ(status(), 0xFF);
    // The end of the command was scheduled before the adapter was destroyed. Running past it shows
    // that the event went with the adapter and does not reach a dead object.
    run_for(target.duration_us);
    EXPECT_EQ(in_code(0), 0x00);
    scsi.reset(false);  // nobody listens any more
}

}  // namespace
}  // namespace bench
