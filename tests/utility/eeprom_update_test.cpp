// The EEPROM update from a file: reading in batches, writing what differs,
// verifying, and the file's record table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "drive/drive_commands.h"
#include "drive/eeprom_update.h"
#include "drive/security_access.h"
#include "hostadapter/engine.h"
#include "run/control_file.h"
#include "run/drive_selection.h"
#include "utility/drive_rig.h"

namespace bench {
namespace {

using Records = std::vector<std::array<uint8_t, 3>>;

// An EEPROM file of these records and, unless `end` is false, the end record.
struct EepromFile {
    // Writes the records, then the end record if wanted, then zero bytes up to pad_to. Padding
    // comes after the end record, so it stands for whatever may trail it in a real file, and a
    // pad_to below the current length changes nothing.
    explicit EepromFile(const Records& records, bool end = true, std::size_t pad_to = 0)
    {
        std::vector<uint8_t> bytes;
        for (const auto& r : records)
            bytes.insert(bytes.end(), r.begin(), r.end());
        if (end)
            bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF});
        if (bytes.size() < pad_to)
            bytes.resize(pad_to, 0x00);
        path = scratch_image() + ".eep";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The program finds the file through this global, so the latest EepromFile made is the one
        // used. It must be made before the run and kept until the run is over, since its
        // destructor deletes the file.
        std::strcpy(eepromfilename, path.c_str());
    }
    ~EepromFile() { std::filesystem::remove(path); }
    std::string path;
};

// Records of the factory EEPROM's own values from `first` on.
Records factory_records(uint16_t first, int count)
{
    // These are the same default factory options as DriveRig's, so unchanged records match the
    // drive and a test makes a difference by altering a value.
    const Eeprom factory = factory_image({}).eeprom;
    Records r;
    for (int i = 0; i < count; ++i) {
        const uint16_t a = uint16_t(first + i);
        // A record is high address byte, low address byte, value: address 0105h starts with 01,
        // 05.
        r.push_back({uint8_t(a >> 8), uint8_t(a), factory.read(a)});
    }
    return r;
}

// The common body of most tests here. Security access comes first because the drive must be opened
// before the update can write to it.
void update()
{
    set_security_access_rom();
    setup_to_update_eeprom();
}

TEST(EepromUpdate, a_file_the_eeprom_already_holds_sends_no_write)
{
    EepromFile file(factory_records(0x0100, 30));
    DriveRig b;
    b.run(update);
    EXPECT_EQ(b.transcript(), "\nReading EEPROM....done\nUpdating EEPROM....done\nVerifying EEPROM....done");
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 0u);
    // Thirty reads to fetch the current bytes and thirty more to verify. The verify pass runs even
    // though nothing was written.
    EXPECT_EQ(count_of(b.trace(), "READ EEPROM"), 60u);
}

TEST(EepromUpdate, twenty_one_records_are_read_in_batches_of_twenty_and_one)
{
    Records records = factory_records(0x0100, 21);
    EepromFile file(records);
    DriveRig b;
    int result = -1;
    b.run([&] {
        // Loading and reading are called without the rest of the update, because the verify pass
        // would reuse the command slots and hide how the batches were laid out.
        load_eeprom_file();
        result = read_eeprom();
    });
    EXPECT_EQ(result, 0);
    // Slots 1-19 still hold the first batch; slot 0 the second's only command.
    for (int slot = 1; slot < 20; ++slot)
        EXPECT_EQ(ccb[slot].command[3], records[std::size_t(slot)][1]) << slot;
    EXPECT_EQ(ccb[0].command[3], records[20][1]);
    EXPECT_EQ(mycmds[0], 0);
    for (std::size_t k = 0; k < records.size(); ++k)
        EXPECT_EQ(bufb[k], records[k][2]) << k;
    // The byte after the last record is untouched, so the second batch stored one byte and not a
    // full twenty.
    EXPECT_EQ(bufb[21], 0);
    EXPECT_EQ(eeprom_byte_length, 21);
}

TEST(EepromUpdate, only_differing_records_are_written_in_record_order)
{
    Records records = factory_records(0x0300, 5);
    // Flipping bits guarantees a value other than the factory's without having to know it.
    records[1][2] ^= 0x5A;
    records[4][2] ^= 0x5A;
    // The file now runs 0300h, 0303h, 0302h, 0301h, 0304h, and the changed values have moved along
    // with their addresses. That is why 0301h is looked up in records[3] further down.
    std::swap(records[1], records[3]);
    EepromFile file(records);
    DriveRig b;
    b.run(update);
    const std::string trace = b.trace();
    EXPECT_EQ(count_of(trace, "WRITE EEPROM"), 2u);
    EXPECT_LT(trace.find("ED 01 03 01"), trace.find("ED 01 03 04"));
    EXPECT_EQ(b.image().eeprom.read(0x0301), records[3][2]);
    EXPECT_EQ(b.image().eeprom.read(0x0304), records[4][2]);
}

TEST(EepromUpdate, failed_write_shows_the_address_unpadded_and_a_key_tries_again)
{
    const struct {
        uint16_t address;
        const char* shown;
    } cases[] = {{0x0041, "\nError updating EEPROM at address 041 with data 4"},
                 {0x01EB, "\nError updating EEPROM at address 1EB with data 9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EepromFile file({{uint8_t(c.address >> 8), uint8_t(c.address), uint8_t(c.address == 0x41 ? 4 : 9)}});
        char fault[64];
        // The first EEPROM command for the address is the read and the second is the write, so
        // nth=2 makes the write fail.
        std::snprintf(fault, sizeof fault, "op=ed,addr=%x,nth=2,do=check=04/44/00", c.address);
        DriveRig b({fault});
        b.run(update, "x");
        EXPECT_EQ(b.transcript(), std::string("\nReading EEPROM....done\nUpdating EEPROM....") +
                                      "\nHost status = 00, target status = 02\nSensekey = 04, sensecode = 44, "
                                      "sensebyte14 = 00\n" +
                                      c.shown + "\nHit escape to exit, another key to try again done" +
                                      "\nVerifying EEPROM....done");
        // The failed write and the one after the key. Unlike a single-byte write, the update does
        // not repeat in silence: one failure already brings up the prompt.
        EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 2u);
        EXPECT_EQ(b.image().eeprom.read(c.address), c.address == 0x41 ? 4 : 9);
    }
}

TEST(EepromUpdate, escape_after_a_failed_write_ends_the_run)
{
    EepromFile file({{0x00, 0x60, 0x12}});
    // Again the second command for the address is the write. Escape must end the program there, so
    // no further write may appear in the trace.
    DriveRig b({"op=ed,addr=60,nth=2,do=check=04/44/00"});
    const ProgramEnd end = b.run(update, "<ESC>");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 1u);
}

TEST(EepromUpdate, miscompare_after_the_update_repeats_it)
{
    Records records = factory_records(0x0042, 2);
    records[0][2] ^= 0x11;
    records[1][2] ^= 0x22;
    EepromFile file(records);
    // The first write to 0043h stores a spoilt byte.
    DriveRig b({"op=ed,addr=43,nth=2,do=corrupt"});
    // The key answers the miscompare prompt. The index shown there, 1h, is the record's position
    // in the file and not its EEPROM address.
    b.run(update, "x");
    EXPECT_EQ(b.transcript(), "\nReading EEPROM....done\nUpdating EEPROM....done\nVerifying EEPROM....done"
                              "\nMiscompare at buffer address 1h; hit escape to exit,"
                              "\n D to display buffers, another key to try again without buffer display "
                              "\nUpdating EEPROM....done\nVerifying EEPROM....done");
    // The second pass compares with the bytes just read for verification. 0042h is right by then
    // and is left alone, so only 0043h is written again.
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM           cdb=ED 01 00 43"), 2u);
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM           cdb=ED 01 00 42"), 1u);
    EXPECT_EQ(b.image().eeprom.read(0x0043), records[1][2]);
}

TEST(EepromUpdate, d_at_a_miscompare_shows_the_file_in_buffer_a)
{
    EepromFile file({{0x00, 0x43, 0x77}});
    DriveRig b({"op=ed,addr=43,nth=2,do=corrupt"});
    // D shows the buffers, escape leaves the display, and x then starts the update again. Escape
    // here must not be taken as the answer to the miscompare prompt, or the byte would stay
    // spoilt.
    b.run(update, "d<ESC>x");
    EXPECT_NE(b.transcript().find("ADDR                     BUFFER A DATA"), std::string::npos);
    // Buffer A holds the values from the file by record position, so the single record puts 77
    // first with zeros after it.
    EXPECT_NE(b.transcript().find("0000: 77 00 00 00"), std::string::npos);
    EXPECT_EQ(b.image().eeprom.read(0x0043), 0x77);
}

TEST(EepromUpdate, failed_batch_read_offers_the_buffers_and_ends)
{
    EepromFile file(factory_records(0x0100, 3));
    // The fault hits the middle one of three records, so the failure has to be found inside a
    // batch. One bad status is enough, as batched reads are not repeated.
    DriveRig b({"op=ed,addr=101,do=check=04/44/00"});
    // Answering N skips the display, and the run ends all the same: the question is about looking
    // at the buffers, not about going on.
    const ProgramEnd end = b.run(update, "n");
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(b.transcript(),
              "\nReading EEPROM...."
              "\nHost status = 00, target status = 02\nSensekey = 04, sensecode = 44, sensebyte14 = 00\n"
              "\n\aError reading EEprom\nDisplay buffers? [Y/N] ");
}

TEST(EepromUpdate, batch_not_completing_ends_the_run)
{
    EepromFile file(factory_records(0x0100, 3));
    DriveRig b({"op=ed,addr=102,do=timeout"});
    // No answers are supplied, because the program must exit without asking for a key.
    b.run(update);
    EXPECT_EQ(b.transcript(), "\nReading EEPROM....\nKeyhit or timeout executing commands; exiting program\n");
}

TEST(EepromFile, a_table_without_an_end_record_is_refused_before_any_command)
{
    // 1,600 bytes of records and no end record among them: the scan would run
    // past the table.
    Records records;
    // 534 records are 1,602 bytes, just more than the table holds. The low address byte wraps
    // after 256 records, but repeated addresses carry the same value, so the refusal cannot come
    // from the check for two values.
    for (int k = 0; k < 534; ++k)
        records.push_back({0x01, uint8_t(k), 0x00});
    EepromFile file(records, false);
    DriveRig b;
    b.run(update);
    EXPECT_EQ(b.transcript(),
              "\nEEPROM file " + file.path + " has no end record in its first 533 records; exiting QUORVEX program\n");
    // The trace has neither a read nor a write of the EEPROM, so the refusal came before the
    // drive's contents were touched.
    EXPECT_EQ(count_of(b.trace(), "EEPROM"), 0u);
}

TEST(EepromFile, an_end_record_in_the_last_whole_record_of_the_table_is_found)
{
    // 532 records, the end record in bytes 1,596 to 1,598, the table's last
    // byte past it: the whole table is used and nothing is refused.
    Records records = factory_records(0x0100, 532);
    // Changes the last record before the end record, at 0313h. Its single write proves that the
    // update goes all the way to the end of the table.
    records[531][2] ^= 1;
    EepromFile file(records, true, 1600);
    DriveRig b;
    b.run(update);
    EXPECT_EQ(b.transcript(), "\nReading EEPROM....done\nUpdating EEPROM....done\nVerifying EEPROM....done");
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 1u);
    EXPECT_EQ(b.image().eeprom.read(0x0100 + 531), records[531][2]);
}

TEST(EepromFile, a_long_file_is_used_up_to_its_end_record)
{
    Records records = factory_records(0x0200, 3);
    records[2][2] ^= 1;
    // The records and end record take 12 bytes and the zeros run on to 2,000, past the table's
    // 1,600. Were the zeros read as records, they would name address 0000h.
    EepromFile file(records, true, 2000);
    DriveRig b;
    b.run(update);
    EXPECT_EQ(count_of(b.trace(), "WRITE EEPROM"), 1u);
    EXPECT_EQ(b.image().eeprom.read(0x0202), records[2][2]);
}

TEST(EepromFile, two_values_for_one_address_are_refused_one_value_twice_is_not)
{
    {
        // The clashing records are not next to each other, so comparing neighbours alone would
        // miss them.
        EepromFile file({{0x00, 0x60, 0x01}, {0x00, 0x61, 0x02}, {0x00, 0x60, 0x03}});
        DriveRig b;
        b.run(update);
        EXPECT_EQ(b.transcript(),
                  "\nEEPROM file " + file.path + " gives address 0060h two values; exiting QUORVEX program\n");
        EXPECT_EQ(count_of(b.trace(), "EEPROM"), 0u);
    }
    {
        // A repeated address with the same value leaves no doubt about what to store, so the file
        // is accepted.
        EepromFile file({{0x00, 0x60, 0x01}, {0x00, 0x61, 0x02}, {0x00, 0x60, 0x01}});
        DriveRig b;
        b.run(update);
        EXPECT_EQ(b.transcript(), "\nReading EEPROM....done\nUpdating EEPROM....done\nVerifying EEPROM....done");
        EXPECT_EQ(b.image().eeprom.read(0x0060), 0x01);
    }
}

TEST(EepromFile, nothing_but_the_end_record_verifies_nothing)
{
    EepromFile file({});
    DriveRig b;
    b.run(update);
    EXPECT_EQ(b.transcript(), "\nReading EEPROM....done\nUpdating EEPROM....done\nVerifying EEPROM....done");
    // The three phases still print their lines, but with a length of 0 none of them sends an
    // EEPROM command.
    EXPECT_EQ(count_of(b.trace(), "EEPROM "), 0u);
    EXPECT_EQ(eeprom_byte_length, 0);
}

TEST(EepromFile, missing_file_is_refused_in_its_own_words)
{
    // The name is set directly instead of through EepromFile, which would create the file that has
    // to be missing.
    std::strcpy(eepromfilename, "/nonexistent/EEPR8053.XXX");
    DriveRig b;
    b.run(update);
    EXPECT_EQ(b.transcript(), "\nCan't open file /nonexistent/EEPR8053.XXX; exiting QUORVEX program\n");
}

}  // namespace
}  // namespace bench
