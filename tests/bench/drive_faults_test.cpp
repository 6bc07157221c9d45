// Faults: the notation, and what an armed fault does to the drive's commands.
#include "bench/drive/faults.h"

#include "bench/drive/reserved_items.h"
#include "bench/drive_fixture.h"

namespace bench::testing {
namespace {

// Puts the fault notation and the armed faults to the test. A table of texts goes through
// parse_fault and format_fault without a drive. The fixture tests then hand a parsed fault to the
// drive, issue commands through the fake initiator, and compare the sense, the returned data and
// the image read back from its file. Counting starts when the fault is armed, so the place of
// arm() among the commands decides which of them is hit.
struct Notation {
    const char* text;
    const char* canonical;  // nullptr: refused
    // Part of the message a refused text must give; nullptr in the accepted rows, where it is not
    // read.
    const char* error_part;
};

// The accepted rows fix the canonical form: op first, then cyl and head or addr, then nth, times,
// and do last. Opcodes become two lower-case hex digits and sense codes two upper-case ones, so
// do=check=3/1c/2 comes back as 03/1C/02. times=1 is left out, and so is op=any before noselect.
const Notation notations[] = {
    {"op=e8,cyl=2,head=0,do=corrupt,times=all", "op=e8,cyl=2,head=0,times=all,do=corrupt", nullptr},
    {"op=3b,do=check=04/44/00,times=1", "op=3b,do=check=04/44/00", nullptr},
    {"op=any,do=noselect", "do=noselect", nullptr},
    {"do=noselect,nth=3,times=2", "nth=3,times=2,do=noselect", nullptr},
    {"OP=ED, addr=0x41, do=Timeout", "op=ed,addr=41,do=timeout", nullptr},
    {"op=0,nth=2,do=busreset", "op=00,nth=2,do=busreset", nullptr},
    {"op=any,nth=7,do=PowerLoss", "op=any,nth=7,do=powerloss", nullptr},
    {"op=any,head=3,do=check=5/20", "op=any,head=3,do=check=05/20/00", nullptr},
    {"op=37h,do=check=3/1c/2", "op=37,do=check=03/1C/02", nullptr},
    {"OP=Reads,nth=3,times=all,do=corrupt", "op=reads,nth=3,times=all,do=corrupt", nullptr},
    {"op=e8,do=Corrupt-Each,times=3", "op=e8,times=3,do=corrupt-each", nullptr},
    {"", nullptr, "empty"},
    {"op=e8", nullptr, "do= is missing"},
    {"do=timeout", nullptr, "op= is missing"},
    {"op=e8,do=explode", nullptr, "do: 'explode'"},
    {"op=zz,do=timeout", nullptr, "op: 'zz'"},
    {"op=100,do=timeout", nullptr, "op: '100'"},
    {"op=e8,cyl=1ff,do=timeout", nullptr, "cyl: '1ff'"},
    {"op=ed,addr=10000,do=timeout", nullptr, "addr: '10000'"},
    {"op=e8,nth=0,do=timeout", nullptr, "nth: '0'"},
    {"op=e8,times=some,do=timeout", nullptr, "times: 'some'"},
    {"op=e8,do=check=04", nullptr, "do=check: '04'"},
    {"op=e8,do=check=10/44", nullptr, "do=check: '10/44'"},
    {"op=e8,do=check=4/44/0/0", nullptr, "do=check"},
    {"op=e8,op=ea,do=timeout", nullptr, "op is given twice"},
    {"op=e8,speed=1,do=timeout", nullptr, "unknown key 'speed'"},
    {"op=e8,,do=timeout", nullptr, "empty item"},
    {"op=e8,corrupt", nullptr, "'corrupt' is not key=value"},
    {"op=e8,do=noselect", nullptr, "noselect"},
    {"op=reads,do=noselect", nullptr, "noselect"},
    {"op=3b,cyl=1,do=timeout", nullptr,
     "cyl and head narrow READ RESERVED SECTORS (op=e8), WRITE RESERVED SECTORS (op=ea) only"},
    {"op=e8,addr=41,do=timeout", nullptr, "addr narrows READ EEPROM and WRITE EEPROM (op=ed) only"},
    {"op=any,cyl=1,addr=41,do=timeout", nullptr, "exclude each other"},
};

TEST(FaultNotation, parses_the_bench_notation_and_refuses_the_rest_in_one_line)
{
    for (const Notation& n : notations) {
        SCOPED_TRACE(n.text);
        Fault f;
        std::string error;
        const bool ok = parse_fault(n.text, f, error);
        if (n.canonical) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(format_fault(f), n.canonical);
            // The canonical text must itself parse and format to the same text again, so a fault
            // written out and read back does not drift.
            Fault again;
            ASSERT_TRUE(parse_fault(format_fault(f), again, error));
            EXPECT_EQ(format_fault(again), n.canonical);
        } else {
            ASSERT_FALSE(ok);
            EXPECT_NE(error.find(n.error_part), std::string::npos) << error;
            // The message has to stay on one line whatever the refused text was.
            EXPECT_EQ(error.find('\n'), std::string::npos);
        }
    }
}

class FaultTest : public DriveTest {
protected:
    // Goes through the same parser as the table above, so a mistyped fault fails here with its
    // message. A failed ASSERT returns from this helper, not from the test that called it.
    void arm(const char* text)
    {
        Fault f;
        std::string error;
        ASSERT_TRUE(parse_fault(text, f, error)) << error;
        drive->arm_fault(f);
    }
    // Brings a factory-fresh drive to the point where the sector and EEPROM commands of these
    // tests are accepted: the unit attention is taken first, then the access level is raised. The
    // level matters for writes: after a bus reset drops it, write_sectors gets 5/20/00.
    void ready()
    {
        make();
        take_attention();
        ASSERT_TRUE(security(access_level_ram).good());
    }
};

TEST_F(FaultTest, nth_and_times_pick_the_consecutive_matching_commands)
{
    struct Case {
        const char* fault;
        std::vector<bool> fails;  // of six TEST UNIT READY, with reads between
    };
    // nth is the first matching command hit and times how many in a row from there. With
    // nth=2,times=2 commands 2 and 3 of the six fail; with nth=5,times=all everything from the
    // fifth on fails; with neither, just the first.
    for (const Case& c : {Case{"op=00,do=check=04/44/00", {true, false, false, false, false, false}},
                          Case{"op=00,nth=2,times=2,do=check=04/44/00", {false, true, true, false, false, false}},
                          Case{"op=00,nth=5,times=all,do=check=04/44/00", {false, false, false, false, true, true}}}) {
        SCOPED_TRACE(c.fault);
        // Writes a new image and opens a new drive for each case, so no count carries over from
        // the case before.
        ready();
        run_code();
        // Armed only now because ready() and run_code() both send TEST UNIT READY, which op=00
        // would count.
        arm(c.fault);
        for (bool fails : c.fails) {
            EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, fails ? "4/44/00" : "0/00/00");
            EXPECT_TRUE(read_eeprom(0x41).good());  // not a matching command: not counted
        }
    }
}

TEST_F(FaultTest, check_fails_the_command_without_doing_it_and_the_repeat_succeeds)
{
    ready();
    arm("op=3b,do=check=04/44/00,times=1");
    // Bytes 6 to 8 give the length, 00 10 00 = 4096, the size of the data supplied.
    EXPECT_EQ(exec({0x3B, 0x05, 0x10, 0, 0, 0, 0, 0x10, 0, 0}, std::vector<std::uint8_t>(4096, 7)).sense, "4/44/00");
    // Still blank in the file: the command failed before anything was stored. The same command
    // then succeeds, because the single hit is used up.
    EXPECT_TRUE(compare_copies(stored(), StoredItem::primary).blank);
    EXPECT_TRUE(exec({0x3B, 0x05, 0x10, 0, 0, 0, 0, 0x10, 0, 0}, std::vector<std::uint8_t>(4096, 7)).good());
    EXPECT_FALSE(compare_copies(stored(), StoredItem::primary).blank);
}

TEST_F(FaultTest, check_on_the_first_command_leaves_the_unit_attention_for_the_next)
{
    // No take_attention() here: the unit attention of the power-up must still be pending when the
    // fault hits.
    make();
    arm("op=00,do=check=0b/47/00");
    // The injected sense comes first and does not use up the unit attention, which the next
    // command reports.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "B/47/00");
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

TEST_F(FaultTest, timeout_never_completes_until_a_bus_reset)
{
    ready();
    // addr is read as hex, so 100 matches the write to 0x100 below.
    arm("op=ed,addr=100,do=timeout");
    const Answer lost = write_eeprom(0x100, 0x42);
    EXPECT_FALSE(lost.completed);
    // The command is not dropped by itself: the drive still holds its opcode after exec has given
    // up on it.
    EXPECT_EQ(drive->status().opcode_in_flight, std::optional<std::uint8_t>(0xED));
    // The reset is what ends the command. Afterwards no opcode is in flight, the byte was not
    // written, and a new unit attention waits.
    bus.reset(true);
    EXPECT_FALSE(drive->status().opcode_in_flight);
    EXPECT_NE(stored().eeprom.read(0x100), 0x42);
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

TEST_F(FaultTest, busreset_resets_the_bus_while_the_command_runs_and_the_command_is_lost)
{
    ready();
    int target_resets = 0;
    // Counts the resets the drive itself causes, so the test can tell when the fault strikes.
    bus.on_target_reset([&] { ++target_resets; });
    arm("op=ea,do=busreset");
    // Uses begin and finish directly instead of exec, because the test has to look at the drive
    // between the two. The bytes are those of write_sectors({7, 0}, 1, ...).
    ScsiCommand cmd;
    cmd.cdb = {0xEA, 0, 0, 7, 0, 0, 0, 0x4F, 1};
    cmd.cdb_length = 10;
    // No duration comes back: the command will not complete.
    ASSERT_FALSE(drive->begin(cmd));
    // The reset is not done inside begin; it comes once the clock moves on and the due events run.
    EXPECT_EQ(target_resets, 0);
    clock.advance_to(clock.now_us() + 5 * us_per_s);
    clock.run_due();
    EXPECT_EQ(target_resets, 1);
    VectorPhase phase(std::vector<std::uint8_t>(512, 0x99), 65536);
    // Finishing the lost command gives no completion and takes no effect: the track stays blank in
    // the file.
    EXPECT_FALSE(drive->finish(cmd, phase));
    EXPECT_TRUE(stored().reserved_area.track_blank(stored().reserved_area.track_index({7, 0})));
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
    // The reset also took away the access level raised in ready(), so the same write is now
    // refused.
    EXPECT_EQ(write_sectors({7, 0}, 1, std::vector<std::uint8_t>(512, 0x99)).sense, "5/20/00");
}

TEST_F(FaultTest, corrupt_read_of_one_track_changes_one_byte_every_time_and_nothing_stored)
{
    ready();
    arm("op=e8,cyl=1,head=2,do=corrupt,times=all");
    // Taken from the image file, not through the drive, so the fault cannot touch the reference.
    const std::vector<std::uint8_t> truth = stored().reserved_area.read({1, 2}, 64);
    for (int i = 0; i < 2; ++i) {
        // The command still reports good status; only comparing the data shows the change.
        const Answer a = read_sectors({1, 2}, 64);
        ASSERT_TRUE(a.good());
        ASSERT_EQ(a.data.size(), truth.size());
        std::vector<std::size_t> changed;
        for (std::size_t k = 0; k < truth.size(); ++k)
            if (a.data[k] != truth[k])
                changed.push_back(k);
        EXPECT_EQ(changed.size(), 1u);
    }
    // Head 2 again but cylinder 3: both cyl and head must match, so this read comes back whole
    // even with times=all.
    EXPECT_EQ(read_sectors({3, 2}, 64).data, stored().reserved_area.read({3, 2}, 64));
    EXPECT_EQ(stored().reserved_area.read({1, 2}, 64), truth);
}

TEST_F(FaultTest, corrupt_each_changes_another_byte_at_every_read_and_the_same_ones_in_every_run)
{
    // One complete run: a new factory drive, the fault armed, three reads of the same track.
    // Returns the offset of the changed byte for each read, in order.
    auto changed_bytes = [this] {
        ready();
        arm("op=e8,cyl=1,head=2,do=corrupt-each,times=all");
        const std::vector<std::uint8_t> truth = stored().reserved_area.read({1, 2}, 64);
        std::vector<std::size_t> changed;
        for (int i = 0; i < 3; ++i) {
            const Answer a = read_sectors({1, 2}, 64);
            // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda
            // returns a vector.
            EXPECT_TRUE(a.good());
            std::vector<std::size_t> here;
            // Also bounded by the answer's length, so a short answer fails the count below instead
            // of being read past its end.
            for (std::size_t k = 0; k < truth.size() && k < a.data.size(); ++k)
                if (a.data[k] != truth[k])
                    here.push_back(k);
            EXPECT_EQ(here.size(), 1u) << "read " << i;
            changed.insert(changed.end(), here.begin(), here.end());
        }
        EXPECT_EQ(stored().reserved_area.read({1, 2}, 64), truth) << "nothing stored changes";
        return changed;
    };
    const std::vector<std::size_t> first_run = changed_bytes();
    // Stops here if an offset is missing, because the lines below index three of them.
    ASSERT_EQ(first_run.size(), 3u);
    EXPECT_NE(first_run[0], first_run[1]);
    EXPECT_NE(first_run[1], first_run[2]);
    EXPECT_NE(first_run[0], first_run[2]);
    reopen();
    // The second run starts from a newly made drive and must give the same offsets in the same
    // order, so the choice of byte is repeatable.
    EXPECT_EQ(changed_bytes(), first_run);
}

// Two faults on one read: the one armed ahead decides; corrupt-other changes
// another byte than corrupt, so two corruptions of the same data never agree.
TEST_F(FaultTest, a_fault_armed_ahead_wins_and_corrupt_other_changes_another_byte)
{
    ready();
    const std::vector<std::uint8_t> truth = stored().reserved_area.read({1, 2}, 64);
    auto changed = [&](const Answer& a) {
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < truth.size() && k < a.data.size(); ++k)
            if (a.data[k] != truth[k])
                at.push_back(k);
        return at;
    };
    arm("op=e8,do=corrupt,times=all");
    const std::vector<std::size_t> first = changed(read_sectors({1, 2}, 64));
    Fault other;
    std::string why;
    ASSERT_TRUE(parse_fault("op=e8,do=corrupt-other", other, why)) << why;
    drive->arm_fault_ahead(other);
    const std::vector<std::size_t> second = changed(read_sectors({1, 2}, 64));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first, second);
    EXPECT_EQ(changed(read_sectors({1, 2}, 64)), first) << "the fault ahead hit once; the first hits on";
    Fault timeout;
    ASSERT_TRUE(parse_fault("op=e8,do=timeout", timeout, why)) << why;
    drive->arm_fault_ahead(timeout);
    EXPECT_FALSE(read_sectors({1, 2}, 64).completed);
}

TEST_F(FaultTest, corrupt_store_of_saved_code_spoils_one_copy_only)
{
    ready();
    arm("op=3b,do=corrupt");
    // Announces 65536 bytes but supplies 32768; the data phase simply ends early. Code saved under
    // id 18h is looked up as StoredItem::overlay1, as id 10h is looked up as StoredItem::primary.
    ASSERT_TRUE(download(0x05, 0x18, std::vector<std::uint8_t>(32768, 0x5A), 65536).good());
    const CopyComparison c = compare_copies(stored(), StoredItem::overlay1);
    EXPECT_FALSE(c.same[0]);
    EXPECT_FALSE(c.same[1]);
    EXPECT_TRUE(c.same[2]);
}

TEST_F(FaultTest, corrupt_eeprom_write_of_one_address_stores_a_changed_byte)
{
    ready();
    arm("op=ed,addr=100,do=corrupt,times=all");
    // The write reports good status although another value is stored; the fault shows only in the
    // image.
    ASSERT_TRUE(write_eeprom(0x100, 0x42).good());
    ASSERT_TRUE(write_eeprom(0x101, 0x42).good());
    EXPECT_NE(stored().eeprom.read(0x100), 0x42);
    // times=all does not widen the address: 0x101 keeps what it was sent.
    EXPECT_EQ(stored().eeprom.read(0x101), 0x42);
}

// op=reads counts and hits only the commands whose data go to the host: the
// writes between them store what they are sent, and only the reads of it
// come back changed.
TEST_F(FaultTest, reads_hit_only_the_reads_and_leave_the_writes_whole)
{
    ready();
    // The read of 0x100 is the first match and stays whole; those of 0x101 and 0x102 are the
    // second and third and come back changed. If writes counted too, the read of 0x100 would
    // already be the second match and be hit.
    arm("op=reads,nth=2,times=all,do=corrupt");
    for (std::uint16_t address : {0x100, 0x101, 0x102}) {
        ASSERT_TRUE(write_eeprom(address, 0x42).good());
        EXPECT_EQ(stored().eeprom.read(address), 0x42);
        const Answer a = read_eeprom(address);
        ASSERT_TRUE(a.good());
        ASSERT_EQ(a.data.size(), 1u);
        // True on both sides for 0x100 and false on both for the other two.
        EXPECT_EQ(a.data[0] == 0x42, address == 0x100) << std::hex << address;
    }
}

TEST_F(FaultTest, noselect_refuses_the_selections_it_hits)
{
    make();
    arm("do=noselect,nth=2");
    // Asking is itself the selection that is counted, so each call moves the fault on: with nth=2
    // the answers are yes, no, yes.
    EXPECT_TRUE(drive->selectable());
    EXPECT_FALSE(drive->selectable());
    EXPECT_TRUE(drive->selectable());
    arm("op=any,do=noselect,times=all");
    EXPECT_FALSE(drive->selectable());
    EXPECT_FALSE(drive->selectable());
}

TEST_F(FaultTest, powerloss_drops_the_power_mid_command_and_brings_it_back)
{
    make();
    take_attention();
    arm("op=00,do=powerloss");
    EXPECT_FALSE(exec({0, 0, 0, 0, 0, 0}).completed);
    EXPECT_FALSE(drive->status().powered);
    // The power comes back by the clock, so time has to pass and the due events have to run first.
    clock.advance_to(clock.now_us() + 3 * us_per_s);
    clock.run_due();
    EXPECT_TRUE(drive->status().powered);
    // Opening the drive was the first power-up, the return after the fault the second.
    EXPECT_EQ(drive->status().power_ups, 2u);
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

TEST_F(FaultTest, faults_kept_in_the_image_are_armed_afresh_at_every_open)
{
    make();
    // The drive holds the image, so it must let go before the file is replaced.
    drive.reset();
    {
        DriveImage image = stored();
        // The image keeps faults as text in the same notation that arm() takes.
        image.faults = {"op=00,do=check=04/44/00"};
        std::string error;
        ASSERT_TRUE(save_image(path, image, error)) << error;
    }
    // The fault hits once per open. That the second open meets it again shows that using it up is
    // not saved to the image.
    for (int run = 0; run < 2; ++run) {
        reopen();
        EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "4/44/00");
        EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
    }
}

}  // namespace
}  // namespace bench::testing
