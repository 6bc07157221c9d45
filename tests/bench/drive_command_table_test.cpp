// The drive's command table: the data phase each CDB announces, the names
// and masks traces use, and the gates a command passes in their one order.
#include "bench/drive/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/drive_fixture.h"
#include "bench/scsi/sense_codes.h"
#include "bench/scsi/sense_names.h"
#include "bench/scsi/trace.h"

namespace bench::testing {
namespace {

struct TransferCase {
    const char* what;
    std::vector<std::uint8_t> cdb;
    DataDirection direction;
    std::uint32_t bytes;
    bool header_gives_length;
};

const TransferCase transfer_cases[] = {
    {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, DataDirection::none, 0, false},
    {"REQUEST SENSE, allocation 18", {0x03, 0, 0, 0, 18, 0}, DataDirection::in, 18, false},
    {"INQUIRY, allocation 36", {0x12, 0, 0, 0, 36, 0}, DataDirection::in, 36, false},
    {"INQUIRY, byte 3 no part of the allocation", {0x12, 0, 0, 0x01, 36, 0}, DataDirection::in, 36, false},
    {"INQUIRY, allocation 0", {0x12, 0, 0, 0, 0, 0}, DataDirection::in, 0, false},
    {"READ DEFECT DATA, allocation FFFFh", {0x37, 0, 0x1E, 0, 0, 0, 0, 0xFF, 0xFF, 0}, DataDirection::in, 65535, false},
    {"WRITE BUFFER, parameter list 32,768",
     {0x3B, 0x05, 0x15, 0, 0, 0, 0x00, 0x80, 0x00, 0},
     DataDirection::out,
     32768,
     false},
    {"WRITE BUFFER mode 04h, 65,536",
     {0x3B, 0x04, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0},
     DataDirection::out,
     65536,
     false},
    {"FORMAT UNIT with a list in the family format", {0x04, 0x06, 0x03, 0, 0, 0}, DataDirection::out, 4, true},
    {"FORMAT UNIT with a bytes-from-index list", {0x04, 0x04, 0x03, 0, 0, 0}, DataDirection::out, 4, true},
    {"FORMAT UNIT with FmtData", {0x04, 0x16, 0, 0, 0, 0}, DataDirection::out, 4, true},
    {"FORMAT UNIT without a list", {0x04, 0x00, 0, 0, 0, 0}, DataDirection::none, 0, false},
    {"FORMAT RESERVED AREAS", {0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::none, 0, false},
    {"READ RESERVED SECTORS, 4 sectors", {0xE8, 0, 0, 1, 2, 0, 0, 0x4F, 4, 0}, DataDirection::in, 2048, false},
    {"WRITE RESERVED SECTORS, 33 sectors", {0xEA, 0, 0, 7, 0, 0, 0, 0x4F, 33, 0}, DataDirection::out, 33 * 512, false},
    {"WRITE RESERVED SECTORS formatting a track", {0xEA, 0, 0, 7, 0, 0, 0, 0xCF, 0, 0}, DataDirection::none, 0, false},
    {"SECURITY ACCESS", {0xEC, 0, 0x11, 0, 1, 2, 3, 4, 5, 0}, DataDirection::none, 0, false},
    {"READ EEPROM", {0xED, 0x00, 0x00, 0x41, 1, 0, 0, 0, 0, 0}, DataDirection::in, 1, false},
    {"WRITE EEPROM", {0xED, 0x01, 0x00, 0x41, 4, 0, 0, 0, 0, 0}, DataDirection::none, 0, false},
    {"EDh with byte 1 = 02h", {0xED, 0x02, 0x00, 0x41, 4, 0, 0, 0, 0, 0}, DataDirection::unknown, 0, false},
    {"READ(10), not the drive's", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, DataDirection::unknown, 0, false},
    {"MODE SENSE(6), not the drive's", {0x1A, 0, 0x3F, 0, 0xFF, 0}, DataDirection::unknown, 0, false},
    {"READ RESERVED SECTORS cut to 6 bytes", {0xE8, 0, 0, 1, 2, 0}, DataDirection::unknown, 0, false},
    {"TEST UNIT READY cut to 3 bytes", {0x00, 0, 0}, DataDirection::unknown, 0, false},
    {"no CDB", {}, DataDirection::unknown, 0, false},
};

TEST(DriveCommandTable, each_cdb_gives_its_direction_and_expected_length_and_unknown_is_never_guessed)
{
    for (const TransferCase& c : transfer_cases) {
        SCOPED_TRACE(c.what);
        const DataTransfer t = expected_transfer(c.cdb);
        EXPECT_EQ(t.direction, c.direction);
        EXPECT_EQ(t.bytes, c.bytes);
        EXPECT_EQ(t.header_gives_length, c.header_gives_length);
    }
}

ScsiCommand command(std::vector<std::uint8_t> cdb)
{
    ScsiCommand cmd;
    std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
    cmd.cdb_length = std::uint8_t(cdb.size());
    return cmd;
}

TEST(DriveCommandTable, names_tell_eeprom_reads_from_writes_and_only_the_access_key_is_masked)
{
    EXPECT_STREQ(scsi_command_name(command({0xED, 0x00})), "READ EEPROM");
    EXPECT_STREQ(scsi_command_name(command({0xED, 0x01})), "WRITE EEPROM");
    EXPECT_STREQ(scsi_command_name(command({0x00})), "TEST UNIT READY");
    EXPECT_STREQ(scsi_command_name(command({0x3B, 0x05})), "WRITE BUFFER");
    EXPECT_STREQ(scsi_command_name(command({0x28})), "UNKNOWN");

    const ScsiCommand access = command({0xEC, 0, 0x11, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0});
    const std::string line = command_trace_line(access, command_label(access), {});
    EXPECT_NE(line.find(" SECURITY ACCESS "), std::string::npos) << line;
    EXPECT_NE(line.find(" cdb=EC 00 11 00 ** ** ** ** ** 00 "), std::string::npos) << line;
    for (const CommandEncoding& row : command_encodings()) {
        if (row.opcode != 0xEC) {
            EXPECT_EQ(row.masked_bytes, 0) << row.name;
        }
    }
}

TEST(DriveCommandTable, every_condition_the_drive_reports_has_a_name)
{
    const Sense reported[] = {
        sense::no_sense,
        sense::defect_list_format_substituted,
        sense::not_ready_rom_code,
        sense::not_ready_not_spinning,
        sense::defect_list_not_found,
        sense::internal_target_failure,
        sense::parameter_list_length_error,
        sense::invalid_command_operation_code,
        sense::address_out_of_range,
        sense::invalid_field_in_cdb,
        sense::lun_not_supported,
        sense::invalid_field_in_parameter_list,
        sense::power_on_or_reset,
        sense::microcode_changed,
    };
    for (const Sense& s : reported)
        EXPECT_NE(sense_code_name(s), nullptr) << sense_text(s);
    // The disk errors a fault rehearses.
    for (const Sense& s : {Sense{0x3, 0x0C, 0x00}, Sense{0x3, 0x11, 0x00}, Sense{0x1, 0x18, 0x00},
                           Sense{0x3, 0x19, 0x00}, Sense{0x3, 0x1C, 0x02}, Sense{0x3, 0x31, 0x00},
                           Sense{0xB, 0x47, 0x00}})
        EXPECT_NE(sense_code_name(s), nullptr) << sense_text(s);
    // The unit attentions a real target gives after a restart, a reset or a
    // change of its logical units.
    EXPECT_EQ(sense_name({0x6, 0x3F, 0x0E}), "UNIT ATTENTION: reported luns data has changed");
    EXPECT_EQ(sense_name({0x6, 0x29, 0x07}), "UNIT ATTENTION: i_t nexus loss occurred");
    EXPECT_EQ(sense_name({0x3, 0x11, 0x00}), "MEDIUM ERROR: unrecovered read error");
    EXPECT_EQ(sense_name(sense::not_ready_rom_code), "NOT READY: logical unit not ready, cause not reportable");
    EXPECT_EQ(sense_name({0x4, 0x99, 0x01}), "HARDWARE ERROR") << "a pair not in the table: the key alone";
}

// ---- the gates, in their one order ---------------------------------------------------

using DriveGateTest = DriveTest;

// A drive in customer mode: ROM code, spindle stopped.  Each command fails
// more than one gate and answers with the first of ROM code, grant, its own
// fields, spindle.
TEST_F(DriveGateTest, a_command_failing_several_gates_answers_with_the_first_in_one_order)
{
    FactoryOptions o;
    o.spin_up = SpinUp::customer;
    make(o);
    take_attention();
    ASSERT_FALSE(drive->status().spinning);
    struct Case {
        const char* what;
        std::initializer_list<std::uint8_t> cdb;
        const char* sense;
    };
    const Case rom_mode[] = {
        {"FORMAT UNIT, bad list format: the ROM code first", {0x04, 0x17, 0x03, 0, 0, 0}, "2/04/00"},
        {"READ DEFECT DATA: the ROM code before the spindle", {0x37, 0, 0x1E, 0, 0, 0, 0, 0xFF, 0xFF, 0}, "2/04/00"},
        {"WRITE RESERVED SECTORS off the area: the grant before the fields",
         {0xEA, 0, 0, 0xFF, 0xFF, 0, 0, 0x4F, 1, 0},
         "5/20/00"},
        {"FORMAT RESERVED AREAS: the grant before the spindle", {0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "5/20/00"},
        {"READ RESERVED SECTORS with the format flag: the fields before the spindle",
         {0xE8, 0, 0, 1, 2, 0, 0, 0xCF, 0, 0},
         "5/24/00"},
        {"READ RESERVED SECTORS: the spindle", {0xE8, 0, 0, 1, 2, 0, 0, 0x4F, 1, 0}, "2/04/02"},
        {"WRITE BUFFER mode 05h: the spindle", {0x3B, 0x05, 0x15, 0, 0, 0, 0, 0x80, 0, 0}, "2/04/02"},
    };
    for (const Case& c : rom_mode) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exec(c.cdb).sense, c.sense);
    }
    ASSERT_TRUE(security(access_level_ram).good());
    EXPECT_EQ(exec({0xEA, 0, 0, 0xFF, 0xFF, 0, 0, 0x4F, 1, 0}).sense, "5/21/00") << "granted: the fields next";
    EXPECT_EQ(exec({0xEA, 0, 0, 7, 0, 0, 0, 0x4F, 1, 0}).sense, "2/04/02") << "then the spindle";

    // Code sent with mode 04h needs no spindle; RAM code with the spindle
    // still stopped reaches the later gates.
    run_code();
    EXPECT_TRUE(exec({0, 0, 0, 0, 0, 0}).good());
    EXPECT_EQ(exec({0x04, 0x17, 0x03, 0, 0, 0}).sense, "5/24/00");
    EXPECT_EQ(exec({0x04, 0x06, 0x03, 0, 0, 0}).sense, "2/04/02");
}

// ---- power in the trace ------------------------------------------------------------

TEST_F(DriveTest, each_power_change_is_a_line_in_the_bus_trace)
{
    std::FILE* out = std::tmpfile();
    bus.open_trace(out);
    make();
    clock.advance_to(2 * us_per_s);
    drive->power_cycle();
    drive->power_off();
    drive->power_off();  // already off: nothing happens
    drive->power_on();
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += char(c);
    std::fclose(out);
    bus.open_trace(nullptr);
    EXPECT_EQ(text, "         2.000000              id=0 power cycle\n"
                    "         2.000000              id=0 power off\n"
                    "         2.000000              id=0 power on\n");
    EXPECT_EQ(drive->status().power_ups, 3u);
    EXPECT_EQ(drive->status().powered_on_us, 2 * us_per_s);
}

}  // namespace
}  // namespace bench::testing
