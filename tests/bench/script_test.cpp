// Script and key notation as bench scripts use them.
#include <gtest/gtest.h>

#include "bench/made_rig.h"
#include "bench/pc/key_names.h"
#include "bench/rig.h"
#include "bench/script/script.h"
#include "bench/script/script_runner.h"

namespace bench {
namespace {

TEST(Script, steps_parse_with_quotes_escapes_and_comments)
{
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(parse_script("# a comment\n"
                             "expect \" Hit a key \"\n"
                             "expect Revision\\t1.2\\n\\\"\\\\\n"
                             "send 7<ESC><LT>\n"
                             "line 2\n"
                             "line\n"
                             "wait 1.5\n"
                             "power-cycle\n"
                             "screen out.txt\n",
                             steps, error))
        << error;
    // The comment line yields no step. The assertion also guards the indexing below.
    ASSERT_EQ(steps.size(), 8u);
    // Quotes keep the blanks at both ends of a text.
    EXPECT_EQ(steps[0].text, " Hit a key ");
    EXPECT_EQ(steps[1].text, "Revision\t1.2\n\"\\");
    // A key is a BIOS code with the scan code in the high byte and the character in the low one: 7
    // is 0x08 and 0x37. <LT> stands for '<', which by itself would open a key name.
    EXPECT_EQ(steps[2].keys, (std::vector<std::uint16_t>{0x0837, 0x011B, 0x333C}));
    // "line" sends its text and then Enter, 0x1C0D; without a text, as in the next step, Enter is
    // all it sends.
    EXPECT_EQ(steps[3].keys, (std::vector<std::uint16_t>{0x0332, 0x1C0D}));
    EXPECT_EQ(steps[4].keys, (std::vector<std::uint16_t>{0x1C0D}));
    EXPECT_EQ(steps[5].wait_us, 1500000);
    EXPECT_EQ(steps[6].kind, ScriptStep::Kind::power_cycle);
    EXPECT_EQ(steps[7].text, "out.txt");
}

TEST(Script, bad_steps_are_refused_with_their_line)
{
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"bogus 1\n", "script line 1: unknown step"},
        {"\nsend <NOPE>\n", "script line 2: unknown key <NOPE>"},
        {"send a<b\n", "unclosed key name"},
        {"wait soon\n", "wait needs a number"},
        {"expect\n", "expect needs a text"},
        {"expect \"Hit a key\n", "script line 1: the quote is not closed"},
        {"\n\nsend \"ab\n", "script line 3: the quote is not closed"},
        {"line \"\n", "script line 1: the quote is not closed"},
        {"expect \"a closing quote escaped\\\"\n", "script line 1: the quote is not closed"},
        {"screen \"out.txt\n", "script line 1: the quote is not closed"},
        {"wait 172800.5\n", "script line 1: wait 172800.5 is past the virtual-time limit"},
        {"wait 1000000000000\n", "past the virtual-time limit"},
        // Only plain decimals: strtod would take these.
        {"wait 1e3\n", "script line 1: wait needs a number of seconds, not \"1e3\""},
        {"wait 0x10\n", "wait needs a number"},
        {"wait inf\n", "wait needs a number"},
        {"wait -1\n", "wait needs a number"},
        {"wait +1\n", "wait needs a number"},
        {"wait  1\n", "wait needs a number"},
        {"wait 1.2.3\n", "wait needs a number"},
        {"wait .\n", "wait needs a number"},
        {"power-cycle now\n", "script line 1: power-cycle takes nothing after it, not \"now\""},
    };
    // A fresh step list and error string for each row keep one refusal's text from satisfying the
    // next row.
    for (const auto& c : cases) {
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(parse_script(c.source, steps, error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(Script, closed_quotes_and_waits_up_to_the_time_limit_are_taken)
{
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(parse_script("expect \"C:\\\\\"\n"
                             "send \"a \"  \n"
                             "wait 172800\n"
                             "send <f10><Esc><ctrl-Break><lt>\n"
                             "wait .5\n"
                             "power-cycle \n",
                             steps, error))
        << error;
    ASSERT_EQ(steps.size(), 6u);
    // The doubled backslash is one escaped character, so the quote behind it does close the text.
    // An odd backslash there would escape the quote and leave it open.
    EXPECT_EQ(steps[0].text, "C:\\");
    // Blanks after the closing quote are dropped, but the one inside is sent as a key of its own,
    // 0x3920.
    EXPECT_EQ(steps[1].keys, (std::vector<std::uint16_t>{0x1E61, 0x3920}));
    // The limit itself is allowed: 172,800 seconds pass here, while 172,800.5 is refused above.
    EXPECT_EQ(steps[2].wait_us, 172800 * us_per_s);
    // Key names are matched whatever their case. Ctrl-Break has the code 0x0000, so zero is a real
    // key in this list and cannot serve as an end mark.
    EXPECT_EQ(steps[3].keys, (std::vector<std::uint16_t>{0x4400, 0x011B, 0x0000, 0x333C}));
    EXPECT_EQ(steps[4].wait_us, us_per_s / 2);
    EXPECT_EQ(steps[5].kind, ScriptStep::Kind::power_cycle);
}

// Output arriving one character at a time, with an operator attending after
// each: every expect is met exactly when its text is complete, also across
// the point where the previous search stopped, and only after the text the
// previous expect matched.
TEST(ScriptRunner, each_expect_is_met_when_its_text_is_complete)
{
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(parse_script("expect \"is ready\"\n"
                             "expect aab\n"
                             "expect ready\n"
                             "expect ready\n",
                             steps, error))
        << error;
    RigOptions o;
    o.adapter.reset();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    ScriptRunner runner(std::move(steps));
    const std::string output = "ready? Drive is ready. aaab ready.";
    std::vector<std::size_t> met_at;
    for (std::size_t i = 0; i < output.size(); ++i) {
        rig.pc().video().console_write(std::uint8_t(output[i]));
        const std::size_t before = runner.unused();
        runner.attend(rig);
        if (runner.unused() != before)
            met_at.push_back(i + 1);
    }
    EXPECT_EQ(met_at, (std::vector<std::size_t>{output.find(". aaab"), output.rfind(" ready."), output.size() - 1}));
    const auto* pending = runner.current();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending ? pending->line_number : 0, 4);
}

TEST(Keys, named_keys_carry_bios_codes)
{
    // Keys without a character, such as PGUP, have zero in the low byte, while KP8 carries the
    // digit: 0x48 and 0x38. The last four rows repeat names in other cases.
    const struct {
        const char* name;
        std::uint16_t key;
    } cases[] = {
        {"PGUP", 0x4900}, {"PGDN", 0x5100},   {"F1", 0x3B00},         {"F10", 0x4400},
        {"KP8", 0x4838},  {"CTRL-C", 0x2E03}, {"CTRL-BREAK", 0x0000}, {"ENTER", 0x1C0D},
        {"f10", 0x4400},  {"PgDn", 0x5100},   {"ctrl-c", 0x2E03},     {"esc", 0x011B},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_for_name(c.name), c.key) << c.name;
    // Both cases of a letter share the scan code 0x15; only the character byte differs, 0x59
    // against 0x79.
    EXPECT_EQ(key_for_char('Y'), 0x1559);
    EXPECT_EQ(key_for_char('y'), 0x1579);
    EXPECT_EQ(key_for_char('~'), 0x297E);
}

}  // namespace
}  // namespace bench
