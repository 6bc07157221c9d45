// Loading CCBs and building command strings, on the modelled PC.
#include "utility/adapter_rig.h"

#include "console/console.h"

namespace bench {
namespace {

// Joins three bytes, highest first, into one number: 01 00 00 gives 0x010000, or 65536. The CCB's
// address and length fields are stored this way.
std::uint32_t field24(const volatile std::uint8_t* f)
{
    return std::uint32_t(f[0]) << 16 | std::uint32_t(f[1]) << 8 | f[2];
}

// The ID lands in the top three bits, 7 << 5 = 0xE0; the other arguments are zero, so nothing else
// shows in the byte. It reaches a CCB only when one is loaded, hence a fresh load after each
// change.
TEST(Commands, target_id_0_to_7_goes_into_byte_1_and_others_are_refused)
{
    AdapterBench bench;
    int set7 = -1, set8 = -1, set_negative = -1;
    std::uint8_t byte1_after7 = 0, byte1_after8 = 0;
    bench.run([&] {
        set7 = settargID(7);
        loadccb6(0, 0, 0, 0, 0, 0, 0);
        byte1_after7 = ccb[0].byte1;
        set8 = settargID(8);
        set_negative = settargID(-1);
        loadccb6(1, 0, 0, 0, 0, 0, 0);
        byte1_after8 = ccb[1].byte1;
    });
    EXPECT_EQ(set7, 0);
    EXPECT_EQ(byte1_after7, 0xE0);
    EXPECT_EQ(set8, 1);
    EXPECT_EQ(set_negative, 1);
    EXPECT_EQ(byte1_after8, 0xE0) << "the previous target stays";
}

TEST(Commands, loaded_ccb_offers_the_selected_buffer_from_its_start_address)
{
    struct Case {
        std::int8_t buffer;
        std::uint16_t start;
        bool buffer_b;
        std::uint32_t length;
    };
    // The length depends on the buffer letter alone: 64 KB for one buffer, 128 KB for 'D'. It is
    // not shortened by the start address, so even a start of 0xFFFF still offers 0x010000 bytes.
    const Case cases[] = {
        {'A', 0, false, 0x010000},      {'B', 512, true, 0x010000},
        {'D', 0, false, 0x020000},      {'b', 0, false, 0x010000},  // taken unchanged: only 'B' selects buffer B
        {'A', 0xFFFF, false, 0x010000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << char(c.buffer) << " start " << c.start);
        std::uint32_t pointer = 0, expected = 0, length = 0;
        // The opcode starts at 0xEE because the expected value is 0x00; a zero start would hide a
        // value that was not read back.
        std::uint8_t opcode = 0xEE, sense_length = 0, cmd_length = 0, cdb0 = 0;
        AdapterBench bench;
        bench.run([&] {
            setbuffer(c.buffer);
            setbufferstart(c.start);
            loadccb10(4, 0x3B, 0x05, 0, 0, 0, 0, 0, 0, 0, 0);
            setbuffer('A');
            setbufferstart(0);  // later changes leave the loaded CCB alone
            pointer = field24(ccb[4].data_pointer);
            length = field24(ccb[4].data_length);
            expected = physical_address(c.buffer_b ? bufb : bufa) + c.start;
            opcode = ccb[4].opcode;
            sense_length = ccb[4].sense_length;
            cmd_length = ccb[4].cmd_length;
            cdb0 = ccb[4].command[0];
        });
        EXPECT_EQ(pointer, expected);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(opcode, 0x00);
        EXPECT_EQ(sense_length, 0xFF);
        EXPECT_EQ(cmd_length, 10);
        EXPECT_EQ(cdb0, 0x3B);
    }
}

// Byte 2 of the string holds the number of links. Following stops at a CCB that asks for no link,
// or after 20 steps when a chain runs in a circle. A pointer that names no CCB still counts as one
// link, since the link was asked for, and then ends the chain.
TEST(Commands, link_count_follows_chains_and_stops_where_they_lead_nowhere)
{
    struct Case {
        const char* what;
        std::uint8_t control;  // control byte of CCB 0
        std::int8_t link_to;
        bool garbage_pointer;
        std::uint8_t links;
    };
    const Case cases[] = {
        {"no link asked", 0x00, 1, false, 0},
        {"link to an unlinked CCB", 0x01, 1, false, 1},
        {"link with flag", 0x03, 1, false, 1},
        {"pointer naming no CCB", 0x01, 1, true, 1},
        {"chain that loops on itself", 0x01, 0, false, 20},
        {"link target outside the slots", 0x01, 25, false, 20},  // taken as CCB 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> string(4, 0xAA);
        std::uint32_t link_pointer = 0, ccb_zero = 0;
        AdapterBench bench;
        bench.run([&] {
            // The link target has to be set before CCB 0 is loaded, because loading is what turns
            // it into the link pointer. Target 25 becomes CCB 0, so that chain also circles and
            // gives 20.
            linktocommand = c.link_to;
            loadccb6(1, 0x00, 0, 0, 0, 0, 0);
            loadccb6(0, 0x00, 0, 0, 0, 0, c.control);
            link_pointer = field24(ccb[0].link_pointer);
            ccb_zero = physical_address(&ccb[0]);
            // Damages the pointer after loading, so that fill_commandstring meets an address that
            // loadccb6 did not write.
            if (c.garbage_pointer)
                ccb[0].link_pointer[0] = 0x7F;
            fill_commandstring(string.data(), 1, 0);
        });
        EXPECT_EQ(string[0], 0x00);
        EXPECT_EQ(string[1], 0x00);
        EXPECT_EQ(string[2], c.links);
        EXPECT_EQ(string[3], 0xAA) << "nothing past the string";
        if (c.control && c.link_to == 0) {
            EXPECT_EQ(link_pointer, ccb_zero);
        }
    }
}

// A refused count must still leave a string that can be passed on: execute_commandstring answers
// 2, and the modelled target sees no command. The fourth byte is filler that shows whether more
// than the three bytes of one CCB were written.
TEST(Commands, count_outside_1_to_20_gives_a_string_that_runs_nothing)
{
    for (int count : {0, 21, -1}) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> string(4, 0xAA);
        int16_t result = -1;
        // Starts at 0 so that the 0xFF expected below has to come from last_mb_out.
        std::uint8_t out = 0;
        AdapterBench bench;
        bench.run([&] {
            fill_commandstring(string.data(), count, 0, 0);
            result = execute_commandstring(string.data(), 1);
            out = last_mb_out;
        });
        EXPECT_EQ(string[0], 0x00);
        EXPECT_EQ(string[3], 0xAA) << "nothing past a one-CCB string";
        EXPECT_EQ(result, 2);
        EXPECT_EQ(out, 0xFF) << "no mailbox posted";
        EXPECT_TRUE(bench.target.commands.empty());
    }
}

}  // namespace
}  // namespace bench
