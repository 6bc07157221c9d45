// The repeat-once issue, SECURITY ACCESS with its key, single EEPROM bytes,
// the reserved-area map and the TEST UNIT READY probe, against the modelled
// drive.
#include <gtest/gtest.h>

#include <cstring>

#include "drive/access_key.h"
#include "drive/drive_commands.h"
#include "drive/eeprom_access.h"
#include "drive/reserved_area_map.h"
#include "drive/security_access.h"
#include "run/preparation.h"
#include "utility/drive_rig.h"

namespace bench {
namespace {

int read_eeprom_41() { return issue10(EEPROM_ACCESS, EEPROM_READ, 0x00, 0x41, 0x01, 0, 0, 0, 0, 0); }

TEST(RepeatOnceIssue, bad_status_once_is_repeated_silently)
{
    DriveRig b({"op=ed,do=check=04/44/00"});
    int outcome = -1;
    b.run([&] { outcome = read_eeprom_41(); });
    EXPECT_EQ(outcome, ISSUE_DONE);
    EXPECT_EQ(b.transcript(), "");
    EXPECT_EQ(count_of(b.trace(), "READ EEPROM"), 2u);
}

TEST(RepeatOnceIssue, bad_status_twice_is_reported_as_an_error)
{
    DriveRig b({"op=ed,do=check=04/44/00,times=2"});
    int outcome = -1;
    b.run([&] { outcome = read_eeprom_41(); });
    EXPECT_EQ(outcome, ISSUE_ERROR);
    EXPECT_EQ(b.transcript(),
              "\nHost status = 00, target status = 02\nSensekey = 04, sensecode = 44, sensebyte14 = 00\n");
}

// A command that never completes leaves the slot with the statuses of the
// one before it; they must not decide, whether good or bad.
TEST(RepeatOnceIssue, a_command_that_did_not_complete_is_a_time_out_whatever_the_slot_holds)
{
    const struct {
        const char* what;
        std::vector<std::string> faults;
        std::size_t commands;
    } cases[] = {
        {"first attempt, after a good command", {"op=ed,nth=2,do=timeout"}, 2},
        {"first attempt, after a failed command",
         {"op=ed,nth=1,do=check=04/44/00,times=2", "op=ed,nth=3,do=timeout"},
         3},
        {"second attempt", {"op=ed,nth=2,do=check=04/44/00", "op=ed,nth=3,do=timeout"}, 3},
        {"second attempt reset", {"op=ed,nth=2,do=check=04/44/00", "op=ed,nth=3,do=busreset"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRig b(c.faults);
        int outcome = -1;
        b.run([&] {
            // A command before the one judged, good or failed.
            issue10(EEPROM_ACCESS, EEPROM_READ, 0x00, 0x41, 0x01, 0, 0, 0, 0, 0);
            outcome = read_eeprom_41();
        });
        EXPECT_EQ(outcome, ISSUE_TIMEOUT);
        EXPECT_NE(rci, 0);
    }
}

TEST(SecurityAccess, factory_key_opens_the_eeprom_for_writing)
{
    DriveRig b;
    b.run([&] {
        read_access_key();
        set_security_access_rom();
        write_eeprom_byte(0x41, 0x04);
    });
    EXPECT_EQ(b.transcript(), "\nDownloading EEPROM BYTE 41: = 4\n...done downloading EEPROM BYTE 41h: = 4h\n");
    EXPECT_EQ(b.image().eeprom.read(0x41), 0x04);
}

TEST(SecurityAccess, another_drive_key_ends_the_run_and_the_key_shows_nowhere)
{
    FactoryOptions other;
    other.access_key = {0x01, 0x23, 0x45, 0x67, 0x89};
    DriveRig b({}, nullptr, other);
    const ProgramEnd end = b.run([&] {
        set_security_access_ram();
        ADD_FAILURE() << "set_security_access_ram returned";
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(b.transcript(), "\nSecurity Access violation ... Or Invalid Command\n"
                              "or check that on older drives that the MFG jumper is removed.\n"
                              "Error issuing security access command: exiting QUORVEX\n");
    const std::string trace = b.trace();
    EXPECT_EQ(count_of(trace, "SECURITY ACCESS"), 2u);
    EXPECT_EQ(count_of(trace, "5A 3C 96 0F E1"), 0u);
    EXPECT_EQ(count_of(trace, "EC 00 10 00 ** ** ** ** ** 00"), 2u);
}

TEST(SecurityAccess, time_out_ends_the_run_with_its_own_message)
{
    DriveRig b({"op=ec,do=timeout"});
    b.run([&] { set_security_access_rom(); });
    EXPECT_EQ(b.transcript(), "Timeout issuing security access command: exiting QUORVEX\n");
}

TEST(AccessKeyFile, ten_hex_digits_and_a_line_end_or_nothing_else)
{
    const struct {
        const char* text;
        int ok;
    } cases[] = {
        {"0123456789", 1}, {"abcdefABCD\r\n", 1}, {"0123456789 \n", 1}, {"012345678", 0}, {"01234567890", 0},
        {"012345678g", 0}, {" 0123456789", 0},    {"0x01234567", 0},    {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t key[ACCESS_KEY_BYTES] = {9, 9, 9, 9, 9};
        EXPECT_EQ(parse_access_key(c.text, int(std::strlen(c.text)), key), c.ok);
        if (c.ok && c.text[0] == '0') {
            EXPECT_EQ(key[0] << 24 | key[1] << 16 | key[2] << 8 | key[3], 0x01234567);
        }
        if (!c.ok) {
            EXPECT_EQ(key[0], 9);
        }
    }
}

TEST(EepromBytes, single_write_sends_high_byte_zero_whatever_element_2_holds)
{
    DriveRig b;
    b.run([&] {
        set_security_access_rom();
        scsi_byte[2] = 0x01;
        write_eeprom_byte(0x41, 0x04);
    });
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM           cdb=ED 01 00 41 04 00 00 00 00 00"), 1u);
}

TEST(EepromBytes, a_write_that_fails_once_is_repeated_silently)
{
    DriveRig b({"op=ed,addr=41,do=check=04/44/00"});
    b.run([&] {
        set_security_access_rom();
        write_eeprom_byte(0x41, 0x04);
    });
    EXPECT_EQ(b.transcript(), "\nDownloading EEPROM BYTE 41: = 4\n...done downloading EEPROM BYTE 41h: = 4h\n");
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 2u);
    EXPECT_EQ(b.image().eeprom.read(0x41), 0x04);
}

TEST(EepromBytes, failed_read_ends_the_run)
{
    DriveRig b({"op=ed,addr=41,do=check=04/44/00,times=2"});
    b.run([&] {
        read_eeprom_byte(0x41);
        ADD_FAILURE() << "returned";
    });
    EXPECT_EQ(b.transcript(),
              "\nHost status = 00, target status = 02\nSensekey = 04, sensecode = 44, sensebyte14 = 00\n"
              "\nError reading EEPROM value: exiting QUORVEX");
}

TEST(ReservedAreaMap, factory_map_with_its_headings)
{
    DriveRig b;
    b.run([&] { read_reserved_area_map(); });
    EXPECT_EQ(b.transcript(), "Reading EEPROM Defect list head and cylinder locations:\n"
                              "Reading EEPROM Manufacturing data head and cylinder locations:\n"
                              "Reading EEPROM Configuration head and cylinder locations:\n"
                              "Reading EEPROM Primary data head and cylinder locations:\n"
                              "Reading EEPROM Overlay 1 head and cylinder locations:\n"
                              "Reading EEPROM Overlay 2 head and cylinder locations:\n"
                              "Reading EEPROM Overlay 3 head and cylinder locations:\n"
                              "Reading EEPROM Read Write head and cylinder locations:\n");
    const ReservedAreaMap map = factory_image({}).eeprom.map();
    EXPECT_EQ(manufacture_data_cyl, map.manufacture_data.cylinder);
    EXPECT_EQ(primarycylcpy3, map.of(StoredItem::primary)[2].cylinder);
    EXPECT_EQ(overlay2headcpy2, map.of(StoredItem::overlay2)[1].head);
    EXPECT_EQ(configcylcpy2, map.of(StoredItem::configuration)[1].cylinder);
    EXPECT_EQ(defectlistheadcpy3, map.of(StoredItem::defect_list)[2].head);
    EXPECT_EQ(rwchancylcpy3, map.of(StoredItem::rw_channel)[2].cylinder);
    EXPECT_EQ(rwchanheadcpy1, map.of(StoredItem::rw_channel)[0].head);
    EXPECT_EQ(reserved_area_sectors_per_track, 64);
    EXPECT_EQ(number_of_primarycode_sectors, map.primary_sectors_less_2 + 2);
    EXPECT_EQ(number_of_overlaycode_sectors, map.overlay_sectors_less_2 + 2);
    // Cylinders of the three copies first, then heads; the channel area copy by copy.
    const std::string trace = b.trace();
    EXPECT_LT(trace.find("ED 00 01 EF"), trace.find("ED 00 01 EC"));
    EXPECT_LT(trace.find("ED 00 00 91"), trace.find("ED 00 00 92"));
}

TEST(ReservedAreaMap, sector_counts_that_do_not_fit_a_buffer_end_the_run)
{
    const struct {
        uint16_t address;
        uint8_t value;
        const char* message;  // empty: accepted
    } cases[] = {
        {0x0051, 0x00, "\nSector count 0 from EEPROM address 0051h is outside 1 to 128: exiting QUORVEX\n"},
        {0x0051, 0x81, "\nSector count 129 from EEPROM address 0051h is outside 1 to 128: exiting QUORVEX\n"},
        {0x0051, 0x80, ""},
        {0x0056, 0xFE, "\nSector count 0 from EEPROM address 0056h is outside 1 to 128: exiting QUORVEX\n"},
        {0x0056, 0x7F, "\nSector count 129 from EEPROM address 0056h is outside 1 to 128: exiting QUORVEX\n"},
        {0x0056, 0x7E, ""},
        {0x0057, 0xFF, ""},  // kept in 8 bits: FFh + 2 is one sector
        {0x0057, 0xFE, "\nSector count 0 from EEPROM address 0057h is outside 1 to 128: exiting QUORVEX\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address * 256 + c.value);
        DriveRig b({}, [&](DriveImage& i) { i.eeprom.write(c.address, c.value); });
        bool returned = false;
        b.run([&] {
            read_reserved_area_map();
            returned = true;
        });
        EXPECT_EQ(returned, c.message[0] == '\0');
        const std::string t = b.transcript();
        EXPECT_EQ(t.substr(t.find("Read Write head and cylinder locations:\n") + 40), c.message);
    }
}

// The probe reports an engine result that is not 0 and goes on in every
// case; a command that completed, even with bad status, is result 0.
TEST(Probe, an_engine_result_is_reported_and_the_run_goes_on)
{
    const struct {
        const char* fault;
        const char* printed;
    } cases[] = {
        {"op=00,nth=2,do=timeout", "\nError in exec6 rci = 2\n"},
        {"op=00,nth=2,do=busreset", "\nError in exec6 rci = 1\n"},
        {"op=00,nth=2,do=check=02/04/00", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        DriveRig b({c.fault});
        bool returned = false;
        b.run([&] {
            probe();
            returned = true;
        });
        EXPECT_TRUE(returned);
        EXPECT_EQ(b.transcript(), c.printed);
        // The rig's own TEST UNIT READY, then the probe's, not repeated.
        EXPECT_EQ(count_of(b.trace(), "TEST UNIT READY"), 2u);
    }
}

}  // namespace
}  // namespace bench
