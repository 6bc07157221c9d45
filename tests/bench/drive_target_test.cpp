// The KORVA drive as the utility meets it on the bus: modes, unit attention,
// security, the EEPROM, the reserved area, code downloads, defect lists.
#include <algorithm>
#include <numeric>

#include "bench/drive/defect_list.h"
#include "bench/drive/eeprom.h"
#include "bench/drive/reserved_items.h"
#include "bench/drive_fixture.h"
#include "bench/scsi/sense_codes.h"

namespace bench::testing {
namespace {

// These tests send SCSI commands to a simulated drive and check the sense, data and timing it
// answers with, then compare them with the image it keeps on file. A test builds a factory drive
// with make() and usually spends the pending unit attention with take_attention(), because
// otherwise the next ordinary command would answer 6/29/00 instead of its own result. From there
// run_code() brings the drive into RAM mode and security() obtains a grant. New code ends a grant,
// so run_code() comes before security() wherever both are needed. stored() gives a second view of
// the drive that does not pass through its commands.
constexpr std::uint8_t tur[] = {0, 0, 0, 0, 0, 0};

// The element type is one byte, so the count wraps: counting(512) runs 1, 2 and so on to 255, then
// 0, 1 again, repeating after 256 bytes. A different start value gives a buffer that can be told
// apart from the others.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t from = 1)
{
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

using KorvaDriveTest = DriveTest;

TEST_F(KorvaDriveTest, factory_drive_powers_up_in_rom_mode_with_one_unit_attention)
{
    make();
    // Sense reads as key/ASC/ASCQ in hex. This first command is spent on the power-up attention
    // 6/29/00, and only the second shows the drive's real condition, not ready.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
    const Answer a = exec({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(a.sense, "2/04/00");
    // The refusal has to come back in under a millisecond on the test clock, so a host polling in
    // ROM mode is not held up.
    EXPECT_LT(a.took_us, us_per_ms);
    EXPECT_EQ(read_defect_data().sense, "2/04/00");
    EXPECT_EQ(exec({0x04, 0x06, 0x03, 0, 0, 0}).sense, "2/04/00");
    const KorvaDrive::Status s = drive->status();
    EXPECT_TRUE(s.powered);
    EXPECT_FALSE(s.ram_mode);
    // Not ready does not mean stopped here: with factory options the spindle turns in ROM mode
    // too, and what the drive lacks is running code.
    EXPECT_TRUE(s.spinning);
}

TEST_F(KorvaDriveTest, bus_reset_sets_unit_attention_and_drops_the_grant_but_not_the_mode)
{
    make();
    take_attention();
    run_code();
    // The grant is taken after run_code(), since starting code would end it and the last check
    // would then prove nothing about the reset.
    ASSERT_TRUE(security(access_level_ram).good());
    bus.reset(true);
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
    // A good answer means that RAM mode survived the reset, because in ROM mode this command
    // answers 2/04/00. The EEPROM write after it fails with 5/20/00, which shows that the grant
    // did not survive.
    EXPECT_TRUE(exec({0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(write_eeprom(0x100, 0x55).sense, "5/20/00");
}

TEST_F(KorvaDriveTest, request_sense_command_reports_and_clears_a_pending_unit_attention)
{
    make();
    // REQUEST SENSE is not itself refused by the pending attention. It returns the attention as
    // data with good status, and 18 bytes is the full length expected of this drive's fixed-format
    // sense.
    const Answer a = exec({0x03, 0, 0, 0, 18, 0});
    ASSERT_TRUE(a.good());
    ASSERT_EQ(a.data.size(), 18u);
    EXPECT_EQ(a.data[0], 0x70);
    // The sense key is only the low four bits of byte 2, so the mask drops the flag bits above it.
    // The additional code and its qualifier are in bytes 12 and 13.
    EXPECT_EQ(sense_text({std::uint8_t(a.data[2] & 0x0F), a.data[12], a.data[13]}), "6/29/00");
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "2/04/00");
}

TEST_F(KorvaDriveTest, inquiry_is_answered_through_a_unit_attention)
{
    make();
    const Answer a = exec({0x12, 0, 0, 0, 36, 0});
    ASSERT_TRUE(a.good());
    // The vendor name in INQUIRY data starts at byte 8, and five characters are compared, leaving
    // out the padding after them.
    EXPECT_EQ(std::string(a.data.begin() + 8, a.data.begin() + 13), "KORVA");
    // INQUIRY must leave the attention pending, unlike REQUEST SENSE, so the next command still
    // receives it.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

TEST_F(KorvaDriveTest, unknown_commands_short_cdbs_and_other_luns_are_refused)
{
    make();
    take_attention();
    EXPECT_EQ(exec({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}).sense, "5/20/00");
    // E8h is an opcode the drive knows, but here it comes in a six-byte CDB where the sector read
    // uses ten. The answer is therefore 5/24/00, a bad field, and not 5/20/00, an unknown opcode.
    EXPECT_EQ(exec({0xE8, 0, 0, 0, 0, 0}).sense, "5/24/00");
    // The command is built by hand to address LUN 1, and it goes through begin() and finish()
    // directly. The sense is then fetched with request_sense(), where 14 bytes are just enough to
    // include the additional code at index 12.
    ScsiCommand cmd;
    cmd.lun = 1;
    cmd.cdb_length = 6;
    ASSERT_TRUE(drive->begin(cmd));
    VectorPhase none({}, 0);
    EXPECT_EQ(drive->finish(cmd, none)->status, ScsiStatus::check_condition);
    const std::vector<std::uint8_t> s = drive->request_sense(14);
    ASSERT_EQ(s.size(), 14u);
    EXPECT_EQ(s[12], 0x25);
}

// ---- security ------------------------------------------------------------------

TEST_F(KorvaDriveTest, vendor_commands_without_their_level_answer_as_if_they_did_not_exist)
{
    make();
    take_attention();
    // Without a grant the answer is the one an unknown opcode gets, so nothing in it tells the
    // caller that the command exists.
    EXPECT_EQ(write_eeprom(0x100, 0x55).sense, "5/20/00");
    EXPECT_EQ(write_sectors({7, 0}, 1, counting(512)).sense, "5/20/00");
    EXPECT_EQ(exec({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}).sense, "5/20/00");
    AccessKey wrong = factory_access_key;
    // One flipped bit in the last of the five key bytes must be enough for a refusal, which a
    // comparison that stopped early would miss.
    wrong[4] ^= 0x01;
    EXPECT_EQ(security(access_level_rom, wrong).sense, "5/20/00");
    // Reads need no grant.
    EXPECT_TRUE(read_eeprom(0x41).good());
    EXPECT_TRUE(read_sectors({1, 2}, 1).good());

    // The ROM level opens EEPROM writes but not sector writes. A level the drive does not have,
    // 12h, sent with the right key gives 5/24/00, while a wrong key gives 5/20/00.
    ASSERT_TRUE(security(access_level_rom).good());
    EXPECT_TRUE(write_eeprom(0x100, 0x55).good());
    EXPECT_EQ(write_sectors({7, 0}, 1, counting(512)).sense, "5/20/00");
    EXPECT_EQ(security(0x12).sense, "5/24/00");

    // The RAM level covers both kinds of write, so the EEPROM write is repeated here to show that
    // moving up a level loses nothing.
    ASSERT_TRUE(security(access_level_ram).good());
    EXPECT_TRUE(write_eeprom(0x101, 0x66).good());
    EXPECT_TRUE(write_sectors({7, 0}, 1, counting(512)).good());
}

TEST_F(KorvaDriveTest, grant_ends_with_new_code_and_with_a_power_cycle)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // Starting code drops the grant that was just given, so the same EEPROM write is refused until
    // security() is sent again.
    run_code();
    EXPECT_EQ(write_eeprom(0x100, 0x55).sense, "5/20/00");
    ASSERT_TRUE(security(access_level_ram).good());
    drive->power_cycle();
    // The power cycle raises a new unit attention. Left pending, it would answer the write with
    // 6/29/00 and hide the 5/20/00 that shows the grant is gone.
    take_attention();
    EXPECT_EQ(write_eeprom(0x100, 0x55).sense, "5/20/00");
}

TEST_F(KorvaDriveTest, key_set_at_creation_replaces_the_factory_key)
{
    const AccessKey key{0x01, 0x23, 0x45, 0x67, 0x89};
    FactoryOptions o;
    o.access_key = key;
    make(o);
    take_attention();
    // Called without a key, security() sends the factory key, which a drive created with its own
    // key must no longer accept.
    EXPECT_EQ(security(access_level_rom).sense, "5/20/00");
    EXPECT_TRUE(security(access_level_rom, key).good());
}

// ---- EEPROM ------------------------------------------------------------------

TEST_F(KorvaDriveTest, factory_eeprom_holds_the_map_and_the_counts_the_utility_reads)
{
    make();
    take_attention();
    // An empty answer becomes -1, a value no EEPROM byte can have, so a failed read shows up as a
    // mismatch and data[0] is not read from an empty vector.
    const auto byte = [this](std::uint16_t a) {
        const Answer r = read_eeprom(a);
        EXPECT_TRUE(r.good());
        EXPECT_EQ(r.data.size(), 1u);
        return r.data.empty() ? -1 : int(r.data[0]);
    };
    EXPECT_EQ(byte(0x41), 0x00);
    EXPECT_EQ(byte(0x51), korva_geometry.sectors_per_track);
    EXPECT_LT(byte(0x56), 126);
    EXPECT_LT(byte(0x57), 126);
    // Every copy of every item lies where the map says, inside the reserved
    // area, and no two overlap.
    const DriveImage image = stored();
    const ReservedAreaMap map = image.eeprom.map();
    // One entry for each sector of the reserved area, with -1 meaning not yet claimed by an item.
    std::vector<int> owner(std::size_t(korva_geometry.tracks()) * korva_geometry.sectors_per_track, -1);
    // Turns a track address into a run of sector numbers and marks them with the claimant. With 64
    // sectors to a track, track index 5 begins at sector 320. The bounds are asserted first,
    // because the loop indexes owner without a check. A failed ASSERT leaves only this lambda, so
    // the remaining claims are still tried.
    auto claim = [&](TrackAddress t, int sectors, int who) {
        ASSERT_TRUE(image.reserved_area.holds(t, sectors)) << who;
        const int first = image.reserved_area.track_index(t) * korva_geometry.sectors_per_track;
        for (int s = first; s < first + sectors; ++s) {
            ASSERT_EQ(owner[std::size_t(s)], -1) << "item " << who << " overlaps item " << owner[std::size_t(s)];
            owner[std::size_t(s)] = who;
        }
    };
    // The manufacture data has a single copy filling one track. Its number 99 cannot collide with
    // the others, which are item times ten plus a copy number from 0 to 2.
    claim(map.manufacture_data, korva_geometry.sectors_per_track, 99);
    for (StoredItem item : stored_items)
        for (int copy = 0; copy < 3; ++copy)
            claim(map.of(item)[std::size_t(copy)], map.copy_sectors(item, korva_geometry), int(item) * 10 + copy);
    // These two checks tie the parsed map to raw EEPROM addresses: 1EBh holds the cylinder of the
    // first defect list copy and 94h that of the third read/write channel copy.
    EXPECT_EQ(byte(0x1EB), map.of(StoredItem::defect_list)[0].cylinder);
    EXPECT_EQ(byte(0x94), map.of(StoredItem::rw_channel)[2].cylinder);
}

TEST_F(KorvaDriveTest, eeprom_address_past_the_end_is_illegal_request_21h)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_rom).good());
    // 07FFh is the last of the 2048 addresses and still answers, so the boundary lies exactly
    // between it and 0800h.
    EXPECT_TRUE(read_eeprom(0x07FF).good());
    EXPECT_EQ(read_eeprom(0x0800).sense, "5/21/00");
    EXPECT_EQ(write_eeprom(0x0800, 1).sense, "5/21/00");
    // The address 41h in this CDB is in range, so the answer is 5/24/00 for another field and not
    // 5/21/00 for the address.
    EXPECT_EQ(exec({0xED, 2, 0, 0x41, 0, 0, 0, 0, 0, 0}).sense, "5/24/00");
}

TEST_F(KorvaDriveTest, eeprom_write_is_in_the_image_when_it_completes)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x0123, 0xA7).good());
    // The image is inspected while the drive is still open, so the byte must already have been
    // stored when the command completed and not only when the drive closes. Reopening then shows
    // that the drive reads it back too.
    EXPECT_EQ(stored().eeprom.read(0x0123), 0xA7);
    reopen();
    take_attention();
    EXPECT_EQ(read_eeprom(0x0123).data, std::vector<std::uint8_t>{0xA7});
}

// ---- reserved area -------------------------------------------------------------

TEST_F(KorvaDriveTest, transfer_starts_at_the_track_and_runs_on_through_the_next_tracks)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // A track holds 64 sectors, so 66 are sent: the first 64 fill cylinder 6 head 3, the last head
    // there, and the other two go on to cylinder 7 head 0.
    const int spt = korva_geometry.sectors_per_track;
    // From head 3 of cylinder 6 on into head 0 of cylinder 7.
    const std::vector<std::uint8_t> data = counting(std::size_t(spt + 2) * sector_bytes);
    ASSERT_TRUE(write_sectors({6, 3}, std::uint8_t(spt + 2), data).good());
    EXPECT_EQ(read_sectors({6, 3}, std::uint8_t(spt + 2)).data, data);
    const Answer next = read_sectors({7, 0}, 2);
    EXPECT_TRUE(std::equal(next.data.begin(), next.data.end(), data.end() - 2 * std::ptrdiff_t(sector_bytes)));
}

TEST_F(KorvaDriveTest, short_write_data_is_zero_filled_to_the_sectors)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // 700 bytes fill the first sector and 188 bytes of the second. The remaining 324 must read
    // back as zeros, so exactly 700 bytes of EEh are counted.
    ASSERT_TRUE(write_sectors({7, 1}, 2, std::vector<std::uint8_t>(700, 0xEE)).good());
    const Answer a = read_sectors({7, 1}, 2);
    ASSERT_EQ(a.data.size(), 1024u);
    EXPECT_EQ(std::count(a.data.begin(), a.data.end(), 0xEE), 700);
}

TEST_F(KorvaDriveTest, format_flag_zeroes_the_addressed_track_only)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    const TrackAddress mfg = stored().eeprom.map().manufacture_data;
    const Answer f = format_track(mfg);
    ASSERT_TRUE(f.good());
    // Formatting a track takes no data from the host, so the count of moved bytes stays zero.
    EXPECT_EQ(f.bytes_moved, 0u);
    const Answer a = read_sectors(mfg, std::uint8_t(korva_geometry.sectors_per_track));
    EXPECT_TRUE(std::all_of(a.data.begin(), a.data.end(), [](std::uint8_t b) { return b == 0; }));
    // Cylinder 1 head 2 holds the first defect list copy and must still have content, which shows
    // that the zeroing stayed on the addressed track.
    EXPECT_FALSE(read_sectors({1, 2}, 1).data == std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(exec({0xEA, 0, 0, 7, 0, 0, 0, 0xCF, 4, 0}).sense, "5/24/00");
}

TEST_F(KorvaDriveTest, transfers_off_the_reserved_area_are_refused_before_any_data_moves)
{
    make();
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // The valid range is cylinders 0 to 7 and heads 0 to 3. Cylinder 8 and head 4 are each one too
    // high, and 65 sectors from the very last track run one sector past the end.
    EXPECT_EQ(read_sectors({8, 0}, 1).sense, "5/21/00");
    EXPECT_EQ(read_sectors({0, 4}, 1).sense, "5/21/00");
    EXPECT_EQ(read_sectors({7, 3}, std::uint8_t(korva_geometry.sectors_per_track + 1)).sense, "5/21/00");
    // A complete payload of 65 sectors is offered, so zero bytes moved means that the range was
    // checked before the data phase and not partway through it.
    const Answer w = write_sectors({7, 3}, 65, counting(65 * 512));
    EXPECT_EQ(w.sense, "5/21/00");
    EXPECT_EQ(w.bytes_moved, 0u);
    EXPECT_EQ(format_track({9, 0}).sense, "5/21/00");
}

TEST_F(KorvaDriveTest, format_reserved_areas_clears_every_item_and_keeps_code_and_grant)
{
    make();
    take_attention();
    run_code();
    ASSERT_TRUE(security(access_level_ram).good());
    const Answer f = exec({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(f.good());
    // The time is measured on the test clock. It has to look like a real format, between ten
    // seconds and two minutes, so that a host with too short a timeout would notice.
    EXPECT_GE(f.took_us, 10 * us_per_s);
    EXPECT_LT(f.took_us, 120 * us_per_s);
    const DriveImage image = stored();
    for (int t = 0; t < korva_geometry.tracks(); ++t)
        EXPECT_TRUE(image.reserved_area.track_blank(t)) << t;
    // Good status shows that the code is still running after its stored copies were erased, and
    // the sector write after it shows that the grant held.
    EXPECT_TRUE(exec({0, 0, 0, 0, 0, 0}).good());
    EXPECT_TRUE(write_sectors({7, 0}, 1, counting(512)).good());
    const Answer d = read_defect_data();
    ASSERT_TRUE(d.good());
    // Blank defect tracks count as an empty list: the four-byte header with a length of zero. That
    // differs from tracks with damaged content, which give 3/1C/00.
    EXPECT_EQ(d.data, (std::vector<std::uint8_t>{0x00, 0x1E, 0x00, 0x00}));
}

// ---- code downloads and the power-up mode ----------------------------------------

TEST_F(KorvaDriveTest, download_and_execute_runs_ram_code_until_the_next_power_cycle)
{
    make();
    take_attention();
    const Answer a = download(0x04, 0x10, counting(65536), 65536);
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.bytes_moved, 65536u);
    EXPECT_TRUE(drive->status().ram_mode);
    // The new code announces itself with its own attention, 6/3F/01, and not the reset code
    // 6/29/00. Only the command after it finds the drive ready.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/3F/01");
    EXPECT_TRUE(exec({0, 0, 0, 0, 0, 0}).good());
    EXPECT_TRUE(read_defect_data().good());
    drive->power_cycle();
    take_attention();
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "2/04/00");
}

TEST_F(KorvaDriveTest, download_and_save_stores_three_copies_cut_or_padded_to_the_copy_size)
{
    make();
    take_attention();
    const ReservedAreaMap map = stored().eeprom.map();
    struct Case {
        std::uint8_t id;
        StoredItem item;
        std::size_t sent;
    };
    // The sizes sent are chosen around the copy size, down to 1000 bytes for overlay 2. The buffer
    // id also serves as the start value of the pattern, so code stored under the wrong item would
    // not match.
    for (const Case c : {Case{0x10, StoredItem::primary, 65536}, Case{0x15, StoredItem::configuration, 32768},
                         Case{0x18, StoredItem::overlay1, 65536}, Case{0x1C, StoredItem::overlay2, 1000}}) {
        SCOPED_TRACE(stored_item_name(c.item));
        const std::vector<std::uint8_t> code = counting(c.sent, std::uint8_t(c.id));
        ASSERT_TRUE(download(0x05, c.id, code, std::uint32_t(c.sent)).good());
        const std::size_t copy = std::size_t(map.copy_sectors(c.item, korva_geometry)) * sector_bytes;
        std::vector<std::uint8_t> expected = code;
        // resize() does both jobs of the expected result: it cuts code longer than a copy and
        // fills shorter code with zeros up to the copy size.
        expected.resize(copy);
        const DriveImage image = stored();
        for (TrackAddress t : map.of(c.item))
            EXPECT_EQ(image.reserved_area.read(t, int(copy / sector_bytes)), expected);
        EXPECT_TRUE(compare_copies(image, c.item).agree());
    }
    // Saving code does not start it.
    EXPECT_FALSE(drive->status().ram_mode);
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "2/04/00");
}

TEST_F(KorvaDriveTest, write_buffer_fields_the_drive_does_not_take_are_invalid)
{
    make();
    take_attention();
    EXPECT_EQ(download(0x05, 0x1E, counting(16), 16).sense, "5/24/00");  // overlay 3 has no buffer
    // Buffer 15h is accepted for saving in the test before this one, but not with mode 04h, which
    // would run it.
    EXPECT_EQ(download(0x04, 0x15, counting(16), 16).sense, "5/24/00");
    EXPECT_EQ(download(0x02, 0x00, counting(16), 16).sense, "5/24/00");
    EXPECT_EQ(download(0x05, 0x10, {}, 0).sense, "5/24/00");
    // Only 16 bytes are supplied, so it is the length declared in the CDB that is refused, one
    // more than the 65536 the drive takes. In the next line the buffer offset is 1, and only an
    // offset of zero is accepted.
    EXPECT_EQ(download(0x05, 0x10, counting(16), 65537).sense, "5/24/00");
    EXPECT_EQ(exec({0x3B, 0x05, 0x10, 0, 0, 1, 0, 0, 16, 0}, counting(16)).sense, "5/24/00");
}

// One row of the power-up table. spoil_copy is the zero-based copy to damage, store says whether
// primary code is saved first, and ram is the mode expected after the power cycle.
struct PowerUpCase {
    const char* name;
    bool jumper;
    int spoil_copy;  // -1 none
    bool store;
    bool ram;
};

class PowerUpTest : public DriveTest, public ::testing::WithParamInterface<PowerUpCase> {};

TEST_P(PowerUpTest, powers_up_in_ram_only_with_the_jumper_and_three_good_primary_copies)
{
    const PowerUpCase& c = GetParam();
    FactoryOptions o;
    o.jumper_installed = c.jumper;
    make(o);
    take_attention();
    if (c.store) {
        ASSERT_TRUE(download(0x05, 0x10, counting(20000), 65536).good());
    }
    if (c.spoil_copy >= 0) {
        ASSERT_TRUE(security(access_level_ram).good());
        const TrackAddress t = stored().eeprom.map().of(StoredItem::primary)[std::size_t(c.spoil_copy)];
        // The sector is read, changed by one bit and written back, so the copies differ as little
        // as they can and still have to be noticed.
        std::vector<std::uint8_t> sector = read_sectors(t, 1).data;
        sector[5] ^= 1;
        ASSERT_TRUE(write_sectors(t, 1, sector).good());
    }
    drive->power_cycle();
    take_attention();
    EXPECT_EQ(drive->status().ram_mode, c.ram);
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).good(), c.ram);
}

// The fixture's folder is one, directly in the temporary folder, whatever
// the parameterised test's names hold.
TEST_P(PowerUpTest, has_one_folder_of_its_own)
{
    EXPECT_EQ(folder().parent_path(), std::filesystem::temp_directory_path());
}

// The first row meets all the conditions for RAM mode. Each of the others changes one input of it,
// so a failure points to a single condition.
INSTANTIATE_TEST_SUITE_P(Cases, PowerUpTest,
                         ::testing::Values(PowerUpCase{"stored", true, -1, true, true},
                                           PowerUpCase{"no_jumper", false, -1, true, false},
                                           PowerUpCase{"blank", true, -1, false, false},
                                           PowerUpCase{"copy_three_differs", true, 2, true, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- spin-up -------------------------------------------------------------------

TEST_F(KorvaDriveTest, customer_spin_up_in_rom_mode_leaves_the_spindle_stopped_until_a_power_cycle_with_00h)
{
    FactoryOptions o;
    o.spin_up = SpinUp::customer;
    make(o);
    take_attention();
    EXPECT_FALSE(drive->status().spinning);
    EXPECT_EQ(read_sectors({1, 2}, 1).sense, "2/04/02");
    // The grant is obtained first so that the write fails for the stopped spindle, 2/04/02, and
    // not for missing access, 5/20/00.
    ASSERT_TRUE(security(access_level_ram).good());
    EXPECT_EQ(write_sectors({7, 0}, 1, counting(512)).sense, "2/04/02");
    // The EEPROM still answers; the new byte counts at the next power-up.
    EXPECT_EQ(read_eeprom(0x41).data, std::vector<std::uint8_t>{0x04});
    ASSERT_TRUE(write_eeprom(0x41, 0x00).good());
    // Byte 41h is already 00h at this point, yet the spindle stays stopped, because the byte is
    // acted on at power-up only.
    EXPECT_EQ(read_sectors({1, 2}, 1).sense, "2/04/02");
    drive->power_cycle();
    take_attention();
    EXPECT_TRUE(drive->status().spinning);
    EXPECT_TRUE(read_sectors({1, 2}, 1).good());
}

TEST_F(KorvaDriveTest, customer_spin_up_with_stored_code_spins_up_in_ram_mode)
{
    FactoryOptions o;
    o.spin_up = SpinUp::customer;
    make(o);
    take_attention();
    ASSERT_TRUE(security(access_level_ram).good());
    // A customer drive without stored code leaves its spindle stopped, and the reserved area
    // cannot be written then. The byte is therefore set to 00h to get the drive spinning and the
    // code saved, and 04h is put back afterwards for the power-up under test.
    ASSERT_TRUE(write_eeprom(0x41, 0x00).good());
    drive->power_cycle();
    take_attention();
    ASSERT_TRUE(download(0x05, 0x10, counting(4000), 65536).good());
    // The power cycle above ended the first grant, so a second is needed to write the spin-up byte
    // again.
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_eeprom(0x41, 0x04).good());
    drive->power_cycle();
    take_attention();
    EXPECT_TRUE(drive->status().ram_mode);
    EXPECT_TRUE(drive->status().spinning);
}

// ---- defect list -----------------------------------------------------------------

TEST_F(KorvaDriveTest, read_defect_data_answers_in_the_family_format_with_the_primary_list)
{
    FactoryOptions o;
    o.defects = 5;
    make(o);
    take_attention();
    run_code();
    const Answer a = read_defect_data();
    ASSERT_TRUE(a.good());
    ASSERT_EQ(a.data.size(), 4u + 5 * 8);
    EXPECT_EQ(a.data[0], 0x00);
    EXPECT_EQ(a.data[1], 0x1E);
    // The header length is big-endian and counts the descriptors alone: five of eight bytes make
    // 40, while the whole answer is 44 bytes.
    EXPECT_EQ((a.data[2] << 8) | a.data[3], 40);
    // 0Eh lacks the bit that asks for the primary list and leaves the grown one, which is empty on
    // a factory drive. The format byte in the header follows the request.
    EXPECT_EQ(read_defect_data(0x0E).data, (std::vector<std::uint8_t>{0x00, 0x0E, 0x00, 0x00}));
    // Allocation too small: cut, no error.
    const Answer cut = read_defect_data(0x1E, 10);
    EXPECT_TRUE(cut.good());
    EXPECT_EQ(cut.data.size(), 10u);
    // Another format asked for: the family's own comes, flagged.
    const Answer other = read_defect_data(0x1C);
    EXPECT_EQ(other.sense, "1/1C/00");
    EXPECT_EQ(other.data, a.data);
}

// Builds a header and its descriptors in the layout the drive exchanges. The length is the
// descriptor bytes in big-endian order, so three descriptors give 24, or 00h 18h. byte1 holds
// option bits in a list sent to the drive and the list format in one read from it.
std::vector<std::uint8_t> korva_list(const std::vector<std::array<std::uint8_t, 8>>& descriptors,
                                     std::uint8_t byte1 = 0)
{
    std::vector<std::uint8_t> l{0, byte1, std::uint8_t(descriptors.size() * 8 >> 8),
                                std::uint8_t(descriptors.size() * 8)};
    for (const auto& d : descriptors)
        l.insert(l.end(), d.begin(), d.end());
    return l;
}

TEST_F(KorvaDriveTest, saved_list_written_back_with_format_unit_reads_back_the_same)
{
    make();
    take_attention();
    run_code();
    // Two primary defects and one grown.
    const std::vector<std::uint8_t> list = korva_list(
        {{0, 0, 5, 1, 0x00, 0, 0x12, 0x34}, {0, 1, 0, 3, 0x00, 0xFF, 0xFF, 0xFF}, {0, 0, 9, 0, 0x80, 0, 0, 7}});
    std::vector<std::uint8_t> buffer = list;
    buffer.resize(65536, 0xAA);  // the rest of the initiator's buffer is not the drive's
    const Answer f = exec({0x04, 0x06, 0x03, 0, 0, 0}, buffer);
    ASSERT_TRUE(f.good());
    // The drive takes 28 bytes, four of header and the 24 the header announces, although the
    // buffer offered is 65536 bytes long.
    EXPECT_EQ(f.bytes_moved, list.size());
    EXPECT_GE(f.took_us, 10 * us_per_s);
    EXPECT_LT(f.took_us, 120 * us_per_s);
    std::vector<std::uint8_t> expected = list;
    // The list comes back as it was sent except for header byte 1, which now gives the format and
    // the lists reported.
    expected[1] = 0x1E;
    EXPECT_EQ(read_defect_data().data, expected);
    // The descriptor with 80h in its fifth byte is the grown one, so a request for the grown list
    // alone returns the header and eight bytes.
    EXPECT_EQ(read_defect_data(0x0E).data.size(), 4u + 8);
    EXPECT_TRUE(compare_copies(stored(), StoredItem::defect_list).agree());
}

TEST_F(KorvaDriveTest, bytes_from_index_list_becomes_the_primary_list)
{
    make();
    take_attention();
    run_code();
    const std::vector<std::uint8_t> bfi =
        korva_list({{0, 0x0E, 0xA6, 2, 0, 0, 0x01, 0x00}, {0, 0x0F, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}});
    ASSERT_TRUE(exec({0x04, 0x04, 0x03, 0, 0, 0}, bfi).good());
    // In the second descriptor FFh in the fifth byte comes back as 00h. The family format uses
    // that byte to mark grown defects, so only the lower three bytes of the position are kept.
    EXPECT_EQ(read_defect_data().data,
              korva_list({{0, 0x0E, 0xA6, 2, 0, 0, 0x01, 0x00}, {0, 0x0F, 0, 7, 0, 0xFF, 0xFF, 0xFF}}, 0x1E));
    EXPECT_EQ(read_defect_data(0x0E).data, (std::vector<std::uint8_t>{0x00, 0x0E, 0x00, 0x00}));
}

TEST_F(KorvaDriveTest, refused_format_list_leaves_the_lists_as_they_were)
{
    make();
    take_attention();
    run_code();
    const std::vector<std::uint8_t> before = read_defect_data().data;
    struct Case {
        const char* why;
        std::vector<std::uint8_t> list;
        const char* sense;
    };
    // The header of this list announces two descriptors, 16 bytes, but the list is cut to 12 bytes
    // in all, which leaves room for only one.
    std::vector<std::uint8_t> short_list = korva_list({{0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 2, 0, 0, 0, 0, 1}});
    short_list.resize(12);
    for (const Case& c :
         {Case{"option bits without FOV", korva_list({}, 0x10), "5/26/00"},
          Case{"initialisation pattern", korva_list({}, 0x88), "5/26/00"},
          Case{"length not whole descriptors", {0, 0, 0, 5, 1, 2, 3, 4, 5}, "5/26/00"},
          Case{"fewer bytes than the length", short_list, "5/1A/00"}, Case{"no header", {0, 0}, "5/1A/00"}}) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(exec({0x04, 0x06, 0x03, 0, 0, 0}, c.list).sense, c.sense);
        // The list is read again after each refusal, so a case that changed it is caught under its
        // own trace and not at the end.
        EXPECT_EQ(read_defect_data().data, before);
    }
    EXPECT_EQ(exec({0x04, 0x15, 0x03, 0, 0, 0}, korva_list({})).sense, "5/24/00");
}

TEST_F(KorvaDriveTest, track_image_written_back_to_the_defect_tracks_is_what_read_defect_data_reports)
{
    FactoryOptions o;
    o.defects = 7;
    make(o);
    take_attention();
    run_code();
    ASSERT_TRUE(security(access_level_ram).good());
    // The locations come from the map in the EEPROM, which the format of the reserved area does
    // not touch, so they remain valid for the restore.
    const auto copies = stored().eeprom.map().of(StoredItem::defect_list);
    const std::uint8_t spt = std::uint8_t(korva_geometry.sectors_per_track);
    const Answer saved = read_sectors(copies[0], spt);
    const std::vector<std::uint8_t> list = read_defect_data().data;
    ASSERT_EQ(list.size(), 4u + 7 * 8);

    ASSERT_TRUE(exec({0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(read_defect_data().data.size(), 4u);
    // All three copies are rewritten from the raw sectors of the first, as a host would do from a
    // saved track file, without going through FORMAT UNIT.
    for (TrackAddress t : copies)
        ASSERT_TRUE(write_sectors(t, spt, saved.data).good());
    EXPECT_EQ(read_defect_data().data, list);
}

TEST_F(KorvaDriveTest, spoilt_first_copy_of_the_defect_track_falls_back_to_the_next_and_none_good_is_an_error)
{
    make();
    take_attention();
    run_code();
    ASSERT_TRUE(security(access_level_ram).good());
    const std::vector<std::uint8_t> list = read_defect_data().data;
    const auto copies = stored().eeprom.map().of(StoredItem::defect_list);
    // The copies are spoilt one after another. After the first and the second the same list must
    // still be found in a later copy; after the third none is left and the read ends with a medium
    // error.
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> sector = read_sectors(copies[i], 1).data;
        sector[20] ^= 0x40;
        ASSERT_TRUE(write_sectors(copies[i], 1, sector).good());
        if (i < 2) {
            EXPECT_EQ(read_defect_data().data, list) << "copy " << i + 1 << " spoilt";
        }
    }
    EXPECT_EQ(read_defect_data().sense, "3/1C/00");
}

// ---- power and commands in flight ------------------------------------------------

TEST_F(KorvaDriveTest, power_off_loses_the_command_in_flight_and_stops_answering_selection)
{
    make();
    take_attention();
    ScsiCommand cmd;
    cmd.cdb = {0xED, 0, 0, 0x41, 1};
    cmd.cdb_length = 10;
    // begin() without finish() leaves the command in flight, which is the state the power loss has
    // to interrupt.
    ASSERT_TRUE(drive->begin(cmd));
    EXPECT_EQ(drive->status().opcode_in_flight, std::optional<std::uint8_t>(0xED));
    drive->power_off();
    EXPECT_FALSE(drive->selectable());
    EXPECT_FALSE(drive->status().opcode_in_flight);
    VectorPhase phase({}, 65536);
    // An empty result means that the command never completed: there is no status to report, not
    // even a failed one.
    EXPECT_FALSE(drive->finish(cmd, phase));
    drive->power_on();
    EXPECT_TRUE(drive->selectable());
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

TEST_F(KorvaDriveTest, bus_reset_while_a_command_runs_loses_it)
{
    make();
    take_attention();
    ScsiCommand cmd;
    cmd.cdb = {0xE8, 0, 0, 1, 2, 0, 0, 0x4F, 1};
    cmd.cdb_length = 10;
    const auto started = clock.now_us();
    ASSERT_TRUE(drive->begin(cmd));
    // The start time equals the clock read just before begin(), so begin() must record it before
    // any simulated time passes.
    EXPECT_EQ(drive->status().started_us, started);
    bus.reset(true);
    VectorPhase phase({}, 65536);
    EXPECT_FALSE(drive->finish(cmd, phase));
    // The read was lost before its data phase, so no sector data may have reached the host.
    EXPECT_TRUE(phase.in.empty());
}

}  // namespace
}  // namespace bench::testing
