// A bad run's folder replays it: repro.sh runs the one quorvex command and
// compares the transcript and every file the run left with the campaign's,
// naming what differs.  The "run" here is a quorvex of its own to the menu
// and out, its reproducer then changed where a build that ran otherwise
// would differ.
#include "bench/campaign/reproducer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/campaign/text.h"
#include "bench/drive/factory.h"
#include "bench/drive/image.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

std::string output_of(const std::string& command)
{
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST(Reproducer, says_the_same_run_only_when_the_transcript_and_every_file_come_out_the_same)
{
    const char* quorvex = std::getenv("QUORVEX");
    ASSERT_TRUE(quorvex) << "QUORVEX names the program";
    std::string pattern = (fs::temp_directory_path() / "quorvex-repro.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path dir = pattern;
    fs::create_directories(dir / "start");
    std::string error;
    ASSERT_TRUE(save_image((dir / "start/korva.drive").string(), factory_image({}), error)) << error;
    const std::string script = "expect \"Hit a key to continue \"\nsend x\nexpect \"any other key when drive is ready \"\n"
                               "send x\nexpect \"or escape to exit \"\nsend 0\nexpect \"(C)onfig (M)odify\"\nsend E\n";
    std::ofstream(dir / "run.script") << script;
    fs::copy(dir / "start", dir / "ran");
    const std::string run = "cd '" + (dir / "ran").string() + "' && '" + quorvex +
                            "' --drive korva.drive --script ../run.script --transcript ../transcript 2>&1";
    output_of(run);
    Row row{"G", "careful", 3, "READ EEPROM", "", "timeout", "", "failure", Verdict::bad, "lost: defect list", "", ""};
    const ReproducerInputs inputs{quorvex, "korva.drive", "", script, read_text(dir / "transcript"),
                                  end_state(dir / "ran", error), row, dir / "start", {}};
    ASSERT_NE(inputs.end_state.find("  QUORVEX.CFG\n"), std::string::npos) << inputs.end_state;
    const std::string name = write_reproducer((dir / "out").string(), inputs, error);
    ASSERT_EQ(name, "bad/G-careful-k3-timeout") << error;
    const fs::path folder = dir / "out" / name;
    const std::string replay = "sh '" + (folder / "repro.sh").string() + "' 2>/dev/null";
    EXPECT_EQ(output_of(replay), "repro.sh: the same run\n");

    // The image left otherwise, a file the run left and the replay does not,
    // and another transcript.
    std::string listing = read_text(folder / "end.sha256");
    const auto image = listing.find("  korva.drive\n");
    ASSERT_NE(image, std::string::npos);
    listing[image - 1] = listing[image - 1] == '0' ? '1' : '0';
    listing.append(64, '0').append("  DEFECT.DL\n");
    std::ofstream(folder / "end.sha256") << listing;
    std::ofstream(folder / "transcript.txt", std::ios::app) << "more";
    EXPECT_EQ(output_of(replay), "repro.sh: not the same run: differs in the transcript, DEFECT.DL, korva.drive\n");

    // A pair's: both faults, the second first, as the campaign armed them.
    row.k2 = 5;
    row.fault2 = "bus reset";
    ReproducerInputs pair = inputs;
    pair.row = row;
    pair.fault = "op=any,nth=3,do=timeout";
    pair.fault_ahead = "op=any,nth=5,do=busreset";
    ASSERT_EQ(write_reproducer((dir / "out").string(), pair, error), "bad/G-careful-k3-timeout-k5-bus-reset") << error;
    const std::string sh = read_text(dir / "out/bad/G-careful-k3-timeout-k5-bus-reset/repro.sh");
    EXPECT_NE(sh.find(" --fault 'op=any,nth=5,do=busreset' --fault 'op=any,nth=3,do=timeout' "), std::string::npos) << sh;
    EXPECT_NE(sh.find("# G careful 3 timeout, 5 bus reset: bad"), std::string::npos) << sh;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace bench::campaign
