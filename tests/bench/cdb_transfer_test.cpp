// The data direction and length of each command the utility sends, from its
// CDB alone.
#include "bench/scsi/cdb_transfer.h"

#include <gtest/gtest.h>

#include <vector>

namespace bench {
namespace {

using D = TransferDirection;

// One row type serves both tests. list_header defaults to false, so only the FORMAT UNIT rows that
// carry a list need to spell it out.
struct Case {
    const char* what;
    std::vector<std::uint8_t> cdb;
    D direction;
    std::size_t length;
    bool list_header = false;
};

TEST(CdbTransfer, every_command_the_utility_sends)
{
    // Lengths are big-endian fields or sector counts: allocation bytes 01h 00h give 256, length
    // bytes 01h 00h 00h give 65,536, and sector count 4 in byte 8 gives 4 * 512 = 2048. Where
    // FORMAT UNIT sends a list, the CDB holds no total, so the length is the 4 bytes of the list
    // header and the flag says the rest is to be found there. CFh in byte 7 instead of 4Fh turns a
    // reserved-sector write into a command without data.
    const Case cases[] = {
        {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, D::none, 0},
        {"REQUEST SENSE", {0x03, 0, 0, 0, 18, 0}, D::in, 18},
        {"INQUIRY, 36 bytes", {0x12, 0, 0, 0, 36, 0}, D::in, 36},
        {"INQUIRY, 16-bit allocation", {0x12, 0, 0, 0x01, 0x00, 0}, D::in, 256},
        {"INQUIRY, allocation 0", {0x12, 0, 0, 0, 0, 0}, D::none, 0},
        {"FORMAT UNIT, korva list", {0x04, 0x06, 0x03, 0, 0, 0}, D::out, 4, true},
        {"FORMAT UNIT, bytes from index", {0x04, 0x04, 0x03, 0, 0, 0}, D::out, 4, true},
        {"FORMAT UNIT, FmtData", {0x04, 0x15, 0, 0, 0, 0}, D::out, 4, true},
        {"FORMAT UNIT, no list", {0x04, 0x00, 0, 0, 0, 0}, D::none, 0},
        {"READ DEFECT DATA", {0x37, 0, 0x1E, 0, 0, 0, 0, 0xFF, 0xFF, 0}, D::in, 65535},
        {"WRITE BUFFER, 64 KB", {0x3B, 0x04, 0x10, 0, 0, 0, 0x01, 0x00, 0x00, 0}, D::out, 65536},
        {"WRITE BUFFER, 32 KB", {0x3B, 0x05, 0x15, 0, 0, 0, 0x00, 0x80, 0x00, 0}, D::out, 32768},
        {"FORMAT RESERVED AREAS", {0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, D::none, 0},
        {"READ RESERVED SECTORS", {0xE8, 0, 0, 2, 1, 0, 0, 0x4F, 4, 0}, D::in, 2048},
        {"WRITE RESERVED SECTORS", {0xEA, 0, 0, 2, 1, 0, 0, 0x4F, 0x7F, 0}, D::out, 0x7F * 512},
        {"WRITE RESERVED SECTORS, format track", {0xEA, 0, 0, 2, 1, 0, 0, 0xCF, 0, 0}, D::none, 0},
        {"SECURITY ACCESS", {0xEC, 0, 0x11, 0, 1, 2, 3, 4, 5, 0}, D::none, 0},
        {"READ EEPROM", {0xED, 0x00, 0x00, 0x41, 0x01, 0, 0, 0, 0, 0}, D::in, 1},
        {"WRITE EEPROM", {0xED, 0x01, 0x00, 0x41, 0x04, 0, 0, 0, 0, 0}, D::none, 0},
    };
    for (const Case& c : cases) {
        // The size goes in with the pointer because the answer depends on it as well as on the
        // opcode.
        const CdbTransfer t = cdb_transfer(c.cdb.data(), c.cdb.size());
        EXPECT_EQ(t.direction, c.direction) << c.what;
        EXPECT_EQ(t.length, c.length) << c.what;
        EXPECT_EQ(t.length_in_list_header, c.list_header) << c.what;
    }
}

TEST(CdbTransfer, what_it_does_not_know_is_unknown)
{
    // E8h and 00h are known opcodes above; here they are unknown only because the CDB is too short
    // for them.
    const Case cases[] = {
        {"READ(10)", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, D::unknown, 0},
        {"MODE SENSE(6)", {0x1A, 0, 0x3F, 0, 0xFF, 0}, D::unknown, 0},
        {"EDh with another byte 1", {0xED, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, D::unknown, 0},
        {"a 10-byte opcode in 6 bytes", {0xE8, 0, 0, 2, 1, 0}, D::unknown, 0},
        {"a CDB shorter than 6", {0x00, 0, 0}, D::unknown, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cdb_transfer(c.cdb.data(), c.cdb.size()).direction, D::unknown) << c.what;
}

}  // namespace
}  // namespace bench
