// What the interactive bench writes on the terminal besides the page: the
// status line, the small-terminal notice, and the last words when it ends.
#include <gtest/gtest.h>

#include "bench/front/bench_text.h"
#include "bench/front/code_page_437.h"
#include "bench/made_rig.h"
#include "platform/platform.h"
#include "utility/scratch_image.h"

namespace bench {
namespace {

KorvaDrive::Status drive_state(bool powered, bool ram_mode, bool spinning)
{
    KorvaDrive::Status st;
    st.powered = powered;
    st.ram_mode = ram_mode;
    st.spinning = spinning;
    return st;
}

// Facts for a bench with a drive image; what is not passed keeps its default, so a row states only
// what it is about.
StatusFacts on(std::string image, KorvaDrive::Status drive, bool power_cycled = false, std::string notice = {})
{
    StatusFacts facts;
    facts.image = std::move(image);
    facts.drive = drive;
    facts.power_cycled = power_cycled;
    facts.notice = std::move(notice);
    return facts;
}

// Sets a running command and the abort together. The rows using it expect the abort message right
// after the drive state, where the command's text or "idle" would stand.
StatusFacts key_typed(StatusFacts facts)
{
    facts.command = "TEST UNIT READY 3.0 s / 120 s";
    facts.key_aborted = true;
    return facts;
}

TEST(TerminalText, status_line_shows_the_drive_coming_up_after_a_power_cycle)
{
    struct Case {
        const char* what;
        StatusFacts facts;
        int width;
        const char* shows;
    };
    // The drive's plain state, shared by most rows so that the differences come from the width,
    // the power cycle or the notice.
    const KorvaDrive::Status rom = drive_state(true, false, true);
    StatusFacts snapshot = on("korva.drive", rom);
    snapshot.snapshot = true;
    StatusFacts unwritable = on("korva.drive", rom);
    unwritable.host_trouble = "cannot be written: No space left on device";
    // `shows` is a part of the line, not the whole. Its leading space matters in " drive: nnnn":
    // it proves that the image's name gave way to the bare word, as "korva.drive:" has no space
    // before "drive".
    const Case cases[] = {
        {"running", on("korva.drive", rom), 100, "korva.drive: power on, ROM mode, spinning"},
        {"just cycled, wide", on("korva.drive", rom, true), 120,
         "korva.drive: power off > on, ROM mode, spinning up  idle"},
        {"just cycled, 80 columns", on("korva.drive", rom, true), 80,
         "korva.drive: power off > on, ROM mode, spinning up  idle"},
        {"just cycled into RAM code", on("k.drive", drive_state(true, true, true), true), 80,
         "k.drive: off > on, RAM, spinning up"},
        {"customer mode stays still", on("k.drive", drive_state(true, false, false), true), 80,
         "k.drive: off > on, ROM, stopped"},
        {"a notice in the drive state's place", on("korva.drive", rom, false, "factory-fresh image created"), 80,
         "korva.drive: factory-fresh image created  idle"},
        {"a notice too long for the line is cut", on("korva.drive", rom, false, std::string(100, 'n')), 80,
         " drive: nnnn"},
        {"no drive", {}, 80, " no drive  idle"},
        {"a snapshot", snapshot, 80, "korva.drive (snapshot): ROM, spinning  idle"},
        {"an image that cannot be written", unwritable, 120,
         "korva.drive: cannot be written: No space left on device  idle"},
        {"an image that cannot be written, 80 columns", unwritable, 80, "korva.drive: image not written  idle"},
        {"a key typed during a command, 80 columns", key_typed(on("korva.drive", rom)), 80,
         " drive: ROM, spinning  key pressed: the command is aborted"},
        {"a key typed during a command, wide", key_typed(on("korva.drive", rom)), 120,
         "korva.drive: power on, ROM mode, spinning  key pressed: the command is aborted"},
    };
    for (const Case& c : cases) {
        const std::string line = status_line(c.facts, c.width);
        // The line must fill the width exactly, neither wrapping nor leaving old text at its end.
        // size() counts bytes, so this also holds the line to one byte per column.
        EXPECT_EQ(line.size(), std::size_t(c.width)) << c.what;
        EXPECT_NE(line.find(c.shows), std::string::npos) << c.what << ": " << line;
        // However long the image name or notice, the way out must remain on the line.
        EXPECT_NE(line.find("F10 quit"), std::string::npos) << c.what << ": " << line;
    }
}

TEST(TerminalText, status_line_names_a_real_target_and_offers_no_f12)
{
    // The facts are shared by the rows, and only `connection_lost` changes between them.
    StatusFacts facts;
    facts.real_target = "iscsi://127.0.0.1:3260/iqn.2026-12.quorvex.test:lun/0";
    struct Case {
        bool lost;
        int width;
        const char* shows;
    };
    for (const Case& c :
         {Case{false, 120, "iscsi://127.0.0.1:3260/iqn.2026-12.quorvex.test:lun/0: real target  idle"},
          Case{true, 120, "iscsi://127.0.0.1:3260/iqn.2026-12.quorvex.test:lun/0: real target, connection lost"},
          Case{false, 80, "iscsi://127.0.0.1:3260/iqn.2026-12.quorvex.test:lun/0: real  idle"},
          Case{true, 80, "iscsi://127.0.0.1:3260/iqn.2026-12.quorvex.test:lun/0: lost  idle"}}) {
        facts.connection_lost = c.lost;
        const std::string line = status_line(facts, c.width);
        EXPECT_EQ(line.size(), std::size_t(c.width)) << line;
        EXPECT_NE(line.find(c.shows), std::string::npos) << line;
        EXPECT_NE(line.find("F10 quit"), std::string::npos) << line;
        // Searching for the bare key name catches an offer of F12 in any wording.
        EXPECT_EQ(line.find("F12"), std::string::npos) << line;
    }
}

// Types a key whenever the program waits for one, noting what the status
// line's command part says at that moment.
class KeyWaitWitness : public Operator {
public:
    // One entry per wait, in the order of the waits, so the test can match entries to prompts.
    std::vector<std::string> commands;
    bool attend(Rig&) override { return false; }
    void key_wait(Rig& rig) override
    {
        // The status is noted before the key is typed, while the program is still waiting. The key
        // then ends that wait, so one wait gives one entry.
        commands.push_back(status_facts(rig).command);
        rig.pc().keyboard().type('x');
    }
};

TEST(TerminalText, status_offers_f12_while_a_power_cycle_box_waits_for_its_key)
{
    RigOptions o;
    o.drive_image = scratch_image();
    const std::unique_ptr<Rig> made = made_rig(o);
    ASSERT_TRUE(made);
    Rig& rig = *made;
    KeyWaitWitness witness;
    rig.set_operator(&witness);
    auto say = [](const char* text) {
        for (const char* c = text; *c; ++c)
            dos_console_write(*c);
    };
    rig.run([&] {
        say("\n power drive off, [possibly install J6,9-10], power drive on again,\n and hit a key when drive is ready");
        bios_read_key();
        say("\n*       Cycle power to force SPIN-UP of drive            *\n"
            "**********************************************************\n"
            "Enter any key to continue or [ESC]  to Exit: ");
        bios_read_key();
        say("*****************************************************\n"
            "*  Cycle power to force reread of EEProm:           *\n"
            "*****************************************************\n"
            "Enter any key to continue or [ESC]  to Exit: ");
        bios_read_key();
        say("\nEnter any key to continue or [ESC]  to Exit: ");
        bios_read_key();
        say("\n power drive off, [possibly install J6,9-10], power drive on again,\n and hit a key when drive is ready\n");
        bios_read_key();
    });
    EXPECT_EQ(witness.commands, (std::vector<std::string>{"F12 = power", "F12 = power", "F12 = power", "idle", "idle"}));
    std::filesystem::remove(o.drive_image);
}

TEST(TerminalText, small_terminal_notice_counts_the_keys_it_holds)
{
    // The count is left out at 0 and added from the number of held keys otherwise; the notice's
    // last line carries it, the first the terminal's size.
    EXPECT_EQ(small_terminal_notice(70, 20, 0).back(), "Keys typed now wait until the page shows.");
    EXPECT_EQ(small_terminal_notice(70, 20, 3).back(), "Keys typed now wait until the page shows: 3 held.");
    EXPECT_EQ(small_terminal_notice(70, 20, 0).front(), "QUORVEX bench: the terminal is 70 x 20;");
}

TEST(TerminalText, ending_line_says_why_the_bench_ended)
{
    // An exit without a status set gets no number, status 3 is named, and an end that is not an
    // exit gives its reason from `what`.
    ProgramEnd exited;
    exited.exited = true;
    EXPECT_EQ(ending_line(exited), "quorvex: the program ended");
    exited.status = 3;
    EXPECT_EQ(ending_line(exited), "quorvex: the program ended with exit status 3");
    ProgramEnd stopped;
    stopped.what = "bench ended with F10";
    EXPECT_EQ(ending_line(stopped), "quorvex: bench ended with F10");
}

void write_at(Video& video, int row, int col, std::uint8_t ch, std::uint8_t attr = 0x07)
{
    // The write takes no position and lands at the cursor, so the cursor must be set first. The
    // page is 0 in both calls and the repeat count 1.
    video.set_cursor(0, row, col);
    video.write_char_attr(0, ch, attr, 1);
}

TEST(TerminalText, page_text_keeps_the_used_rows_in_the_terminals_characters)
{
    // In row 0 the untouched column 1 becomes a space. In row 2 the invisible 'S' counts as blank,
    // and the blanks after 'B' are cut. Row 1 stays as an empty line because a used row follows,
    // whereas row 4 holds nothing visible and ends the text early.
    Video video;
    write_at(video, 0, 0, 'A');
    write_at(video, 0, 2, 0xC9);  // double top-left corner
    write_at(video, 0, 3, 0xCD);  // double horizontal line
    write_at(video, 2, 1, 'B');
    write_at(video, 2, 3, 'S', 0x00);  // black on black: nothing shows
    write_at(video, 4, 0, 0x00);       // a NUL and blanks: the row is unused
    EXPECT_EQ(page_text(video, true), "A \u2554\u2550\n\n B\n");
    // Without UTF-8 the corner turns into + and the double line into -, one character for one, so
    // columns stay aligned.
    EXPECT_EQ(page_text(video, false), "A +-\n\n B\n");
    // An unused page gives no text at all, not even a line break.
    EXPECT_EQ(page_text(Video{}, true), "");
}

TEST(TerminalText, code_page_437_without_utf8_keeps_lines_as_lines)
{
    // `cp437_line_set` gives letters of the VT100 line-drawing set, where x is a vertical line and
    // n a crossing. The double lines BAh and CEh map to these single ones. 0 means that the
    // character is no line, as for 'A'.
    EXPECT_EQ(cp437_ascii(0xB3), '|');
    EXPECT_EQ(cp437_ascii(0xC4), '-');
    EXPECT_EQ(cp437_ascii(0xDB), '#');
    EXPECT_EQ(cp437_ascii(0xE0), '?');  // alpha
    EXPECT_EQ(cp437_line_set(0xBA), 'x');
    EXPECT_EQ(cp437_line_set(0xCE), 'n');
    EXPECT_EQ(cp437_line_set('A'), 0);
    EXPECT_EQ(cp437_unicode(0xE0), U'\u03B1');
}

}  // namespace
}  // namespace bench
