// The bus trace's lines, letter for letter: tests and the man page rely on
// the format.
#include "bench/scsi/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bench {
namespace {

// The length is stored beside the copied bytes because the trace prints as many bytes as
// `cdb_length` says. The CDB given must fit the command's own array, since std::copy checks no
// bounds; the longest here has ten bytes.
ScsiCommand command(std::vector<std::uint8_t> cdb)
{
    ScsiCommand cmd;
    std::copy(cdb.begin(), cdb.end(), cmd.cdb.begin());
    cmd.cdb_length = std::uint8_t(cdb.size());
    return cmd;
}

// Builds current sense in the fixed format (70h), with the key in byte 2 and ASC and ASCQ in bytes
// 12 and 13. Fourteen bytes are the shortest block that still reaches the ASCQ.
std::vector<std::uint8_t> fixed_sense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    std::vector<std::uint8_t> s(14, 0);
    s[0] = 0x70;
    s[2] = key;
    s[12] = asc;
    s[13] = ascq;
    return s;
}

TEST(ScsiTrace, lines_give_end_time_duration_target_name_cdb_outcome_sense_and_bytes)
{
    // `end` lists the target, the end time and the duration in microseconds, the outcome, the
    // sense, the byte count and a remark. Empty sense or an empty remark leaves its part out of
    // the line, while `bytes=` stays even at 0.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cdb;
        CommandLabel label;
        CommandEnd end;
        const char* line;
    };
    // The number in a label is a mask over CDB bytes, bit n hiding byte n. 0x01F0 has bits 4 to 8
    // set, so bytes 4 to 8 print as ** and the opcode stays readable. A sense pair without a name,
    // such as 99/01, falls back to the key's name alone.
    const Case cases[] = {
        {"good, with data",
         {0xE8, 0, 0, 1, 2, 0, 0, 0x4F, 4, 0},
         {"READ RESERVED SECTORS", 0},
         {0, 12 * us_per_s + 345678, 20551, "good", {}, 2048, {}},
         "        12.345678     0.020551 id=0 READ RESERVED SECTORS  cdb=E8 00 00 01 02 00 00 4F 04 00 good "
         "bytes=2048"},
        {"check condition, a named sense",
         {0, 0, 0, 0, 0, 0},
         {"TEST UNIT READY", 0},
         {3, 100250, 250, "check condition", fixed_sense(0x06, 0x29, 0x00), 0, {}},
         "         0.100250     0.000250 id=3 TEST UNIT READY        cdb=00 00 00 00 00 00 check condition "
         "sense=06/29/00 (UNIT ATTENTION: power on, reset, or bus device reset occurred) bytes=0"},
        {"a sense pair without a name",
         {0x3B, 0x05, 0x10, 0, 0, 0, 1, 0, 0, 0},
         {"WRITE BUFFER", 0},
         {0, 5 * us_per_s, us_per_s, "check condition", fixed_sense(0x04, 0x99, 0x01), 0, {}},
         "         5.000000     1.000000 id=0 WRITE BUFFER           cdb=3B 05 10 00 00 00 01 00 00 00 check condition "
         "sense=04/99/01 (HARDWARE ERROR) bytes=0"},
        {"masked bytes",
         {0xEC, 0, 0x11, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0},
         {"SECURITY ACCESS", 0x01F0},
         {0, us_per_s, 600, "good", {}, 0, {}},
         "         1.000000     0.000600 id=0 SECURITY ACCESS        cdb=EC 00 11 00 ** ** ** ** ** 00 good bytes=0"},
        {"given up by the host",
         {0, 0, 0, 0, 0, 0},
         {"TEST UNIT READY", 0},
         {0, 149 * us_per_s + 341075, 119 * us_per_s + 627000, "timed out", {}, 0, {}},
         "       149.341075   119.627000 id=0 TEST UNIT READY        cdb=00 00 00 00 00 00 timed out bytes=0"},
        {"a real target's remark comes last",
         {0x12, 0, 0, 0, 36, 0},
         {"INQUIRY", 0},
         {0, 2 * us_per_s, 0, "good", {}, 36, "vendor \"IET\" product \"VIRTUAL-DISK\" revision \"0001\""},
         "         2.000000     0.000000 id=0 INQUIRY                cdb=12 00 00 00 24 00 good bytes=36 "
         "(vendor \"IET\" product \"VIRTUAL-DISK\" revision \"0001\")"},
        {"an answer made by the bench, after its sense",
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {"UNKNOWN", 0},
         {0, 3 * us_per_s, 0, "check condition", fixed_sense(0x05, 0x20, 0x00), 0,
          "made here: not sent, the command's data direction is not known"},
         "         3.000000     0.000000 id=0 UNKNOWN                cdb=25 00 00 00 00 00 00 00 00 00 check condition "
         "sense=05/20/00 (ILLEGAL REQUEST: invalid command operation code) bytes=0 (made here: not sent, the "
         "command's data direction is not known)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole line is compared, so a change of padding fails as surely as a change of
        // wording.
        EXPECT_EQ(command_trace_line(command(c.cdb), c.label, c.end), c.line);
    }
}

TEST(ScsiTrace, bus_and_power_lines_leave_the_duration_blank)
{
    EXPECT_EQ(event_trace_line(100750, "bus reset (adapter)"), "         0.100750              bus reset (adapter)");
    // 48 hours are 172800 seconds: the time runs on in seconds, and its right-aligned column still
    // ends where that of a short time does.
    EXPECT_EQ(event_trace_line(48 * 3600 * us_per_s, "id=0 power cycle"),
              "    172800.000000              id=0 power cycle");
}

}  // namespace
}  // namespace bench
