// How a run ended, as the campaign tells it from the rig and the transcript.
#include "bench/campaign/one_run.h"

#include <gtest/gtest.h>

namespace bench::campaign {
namespace {

TEST(UtilityEnd, a_success_is_a_clean_exit_whose_output_ends_with_the_last_words)
{
    const std::string done = "Writing manufacture data\n...done downloading EEPROM BYTE 41h: = 0h\n";
    const std::string failed = done + "\nTimeout reading EEPROM value: exiting QUORVEX";
    struct Case {
        ProgramEnd end;
        std::string transcript;
        const char* words;
    };
    const Case cases[] = {
        {{true, 0, BenchExit::ok, ""}, done, "success"},
        {{true, 0, BenchExit::ok, ""}, failed, "failure"},
        {{true, 1, BenchExit::ok, ""}, done, "failure"},
        {{false, 0, BenchExit::time_limit, "the virtual-time limit"}, done, "time limit"},
        {{false, 0, BenchExit::key_after_last_step, "unanswered: Do you?"}, "Do you?", "unanswered"},
        {{false, 0, BenchExit::expect_not_met, "script line 3"}, "", "bench stop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utility_end(c.end, c.transcript), c.words) << c.transcript;
}

}  // namespace
}  // namespace bench::campaign
