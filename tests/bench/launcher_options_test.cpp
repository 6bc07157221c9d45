// The launcher's command line as users type it: every spelling of a bench
// option, where the program's arguments begin, and one line for each refusal.
#include <gtest/gtest.h>

#include <sstream>

#include "bench/launcher/launcher_options.h"
#include "bench/long_options.h"

namespace bench {
namespace {

// What one call of the parser leaves behind: its status, the options it filled in and the text of
// both streams. In these tests status 0 means the line was accepted, 2 that it was refused, and -1
// that help or version text was printed.
struct Parse {
    int status = 0;
    LauncherOptions options;
    std::string out, err;
};

// Takes the arguments by value because it puts the program name in front of them and hands out
// writable pointers into them.
Parse parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "quorvex");
    // These pointers go straight into the strings' own storage, so args must not grow or change
    // once the loop has run. That is why the program name is inserted before it.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null follows the convention for argv and is not counted: the parser is given
    // args.size(), one less than argv.size().
    argv.push_back(nullptr);
    Parse p;
    std::ostringstream out, err;
    p.status = parse_launcher_options(int(args.size()), argv.data(), p.options, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

using Args = std::vector<std::string>;

TEST(LauncherOptions, separate_joined_and_abbreviated_spellings_agree)
{
    // "--drive" is whole, and so not an abbreviation of "--drive-id".
    for (const Args& a : {Args{"--drive", "x.drive"}, Args{"--drive=x.drive"}}) {
        const Parse p = parse(a);
        ASSERT_EQ(p.status, 0) << a[0] << ": " << p.err;
        EXPECT_EQ(p.options.rig.drive_image, "x.drive") << a[0];
        EXPECT_TRUE(p.options.rig.args.empty()) << a[0];
    }
    for (const Args& a : {Args{"--drive-id", "3"}, Args{"--drive-id=3"}, Args{"--drive-i", "3"}})
        EXPECT_EQ(parse(a).options.rig.drive_id, 3) << a[0];
    // Only the first '=' ends the name: the adapter's items keep theirs.
    const Parse adapter = parse({"--ad=base=334,irq=10", "--fault=op=28,do=timeout", "--no-d", "--virt"});
    ASSERT_EQ(adapter.status, 0) << adapter.err;
    EXPECT_EQ(adapter.options.rig.adapter->base, 0x334);
    EXPECT_EQ(adapter.options.rig.adapter->irq, 10);
    ASSERT_EQ(adapter.options.rig.faults.size(), 1u);
    EXPECT_EQ(format_fault(adapter.options.rig.faults[0]), "op=28,do=timeout");
    EXPECT_EQ(adapter.options.rig.drive_image, "");
    EXPECT_EQ(adapter.options.rig.clock, ClockMode::virtual_time);
    // A value is taken as it stands, even one that looks like an option.
    EXPECT_EQ(parse({"--drive", "--no-drive"}).options.rig.drive_image, "--no-drive");
}

TEST(LauncherOptions, program_arguments_begin_at_the_first_argument_not_an_option_or_after_the_double_dash)
{
    struct Case {
        // The failure messages print args[0], so a row needs at least one argument, even if that
        // argument is an empty string.
        Args args;
        Args program;
    };
    for (const Case& c : {
             // A single dash does not make a bench option, so -P330 ends the options and the
             // "--drive x" behind it reaches the program untouched. Of two double dashes the first
             // is dropped and the second passed on.
             Case{{"--no-drive", "-P330", "--drive", "x"}, {"-P330", "--drive", "x"}},
             Case{{"MY.CFG", "--no-drive"}, {"MY.CFG", "--no-drive"}},
             Case{{"--no-drive", "--", "--drive", "x"}, {"--drive", "x"}},
             Case{{"--", "--"}, {"--"}},
             Case{{"-", "x"}, {"-", "x"}},
             Case{{"", "--no-drive"}, {"", "--no-drive"}},
             Case{{"--no-drive"}, {}},
         }) {
        const Parse p = parse(c.args);
        ASSERT_EQ(p.status, 0) << c.args[0] << ": " << p.err;
        EXPECT_EQ(p.options.rig.args, c.program) << c.args[0];
    }
}

TEST(LauncherOptions, refusals_are_one_line_and_status_2)
{
    const char* const no_adapter_and_jumpers =
        "quorvex: --adapter sets the jumpers of an adapter --no-adapter leaves out: give one or the other\n";
    struct Case {
        Args args;
        const char* line;
    };
    for (const Case& c : {
             Case{{"--dirve=x.drive"}, "quorvex: unknown bench option --dirve=x.drive (see --help)\n"},
             Case{{"--d", "x"}, "quorvex: bench option --d is ambiguous (--drive, --drive-id)\n"},
             Case{{"--tr=t.txt"}, "quorvex: bench option --tr=t.txt is ambiguous (--transcript, --trace)\n"},
             Case{{"--drive"}, "quorvex: --drive needs a value\n"},
             Case{{"--no-drive", "--scri"}, "quorvex: --script needs a value\n"},
             Case{{"--no-drive=yes"}, "quorvex: --no-drive takes no value\n"},
             Case{{"--drive-id=8"}, "quorvex: --drive-id wants 0-7\n"},
             Case{{"--adapter", "dma"}, "quorvex: bad --adapter item \"dma\" (want base=HEX, irq=N, dma=N, id=N)\n"},
             Case{{"--fault", "op=zz,bogus"}, "quorvex: bad fault 'op=zz,bogus': op: 'zz' is not a hex opcode, any or reads\n"},
             Case{{"--target", "iscsi://h/iqn/0", "--fault", "op=28,do=timeout"},
                  "quorvex: --target takes the drive's place: no --drive, --no-drive or --fault with it\n"},
             Case{{"--no-adapter", "--adapter", "irq=10"}, no_adapter_and_jumpers},
             Case{{"--adapter=irq=10", "--no-adapter"}, no_adapter_and_jumpers},
             Case{{"--no-ad", "--adap=base=334", "--no-adapter"}, no_adapter_and_jumpers},
         }) {
        const Parse p = parse(c.args);
        EXPECT_EQ(p.status, 2) << c.args[0];
        EXPECT_EQ(p.out, "") << c.args[0];
        EXPECT_EQ(p.err, c.line);
    }
}

TEST(LauncherOptions, help_and_version_end_the_parse_on_standard_output)
{
    for (const char* spelling : {"--help", "--he", "-h"}) {
        const Parse p = parse({"--no-drive", spelling, "--no-such-option"});
        EXPECT_EQ(p.status, -1);
        EXPECT_EQ(p.out.rfind("usage: quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]\n", 0), 0u) << p.out;
        EXPECT_EQ(p.err, "");
    }
    const Parse p = parse({"--version"});
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.out.rfind("quorvex ", 0), 0u) << p.out;
    // Among the program's arguments, -h is the utility's.
    for (const Args& a : {Args{"--", "-h"}, Args{"MY.CFG", "-h"}}) {
        const Parse q = parse(a);
        EXPECT_EQ(q.status, 0);
        EXPECT_EQ(q.options.rig.args.back(), "-h");
    }
}

// getopt_long keeps its state between calls: a reader must start afresh
// whatever order the one before it read in.
TEST(LongOptions, readers_of_either_order_follow_each_other)
{
    // The last field is the key next() returns for the option, here 1, and true marks an option
    // that takes a value.
    constexpr LongOption table[] = {{"out", true, 1}};
    // The second round lets the in-order reader follow the stopping one. A single round would try
    // just the opposite succession.
    for (int round = 0; round < 2; ++round) {
        // In this order plain words come back as arguments in their place, and so does the
        // unlisted -b. The "--" itself is not reported, but it turns the "--out" after it into an
        // argument.
        LongOptions in_order({"cmd", "a", "--out=f", "-b", "--", "--out"}, table, OptionOrder::in_order);
        Args seen;
        for (int key; (key = in_order.next()) != LongOptions::end;)
            seen.push_back((key == LongOptions::argument ? "arg " : "out ") + in_order.value());
        EXPECT_EQ(seen, (Args{"arg a", "out f", "arg -b", "arg --out"}));

        LongOptions stopping({"prog", "--out", "f", "x", "--out", "g"}, table, OptionOrder::stop_at_argument);
        EXPECT_EQ(stopping.next(), 1);
        EXPECT_EQ(stopping.next(), LongOptions::end);
        // rest() is the index of the first unread word: "--out" and "f" take up 1 and 2, so "x" at
        // 3 is next and the second "--out" stays unread.
        EXPECT_EQ(stopping.rest(), 3);
    }
}

}  // namespace
}  // namespace bench
