// How a run ended, as the campaign tells it from the rig.
#include "bench/campaign/one_run.h"

#include <gtest/gtest.h>

namespace bench::campaign {
namespace {

TEST(UtilityEnd, the_utilitys_status_or_why_the_bench_stopped_it)
{
    struct Case {
        ProgramEnd end;
        RunEnd run_end;
    };
    const Case cases[] = {
        {{true, 0, BenchExit::ok, ""}, RunEnd::success},
        {{true, 1, BenchExit::ok, ""}, RunEnd::failure},
        {{false, 0, BenchExit::time_limit, "the virtual-time limit"}, RunEnd::time_limit},
        {{false, 0, BenchExit::key_after_last_step, "unanswered: Do you?"}, RunEnd::unanswered},
        {{false, 0, BenchExit::expect_not_met, "script line 3"}, RunEnd::bench_stop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utility_end(c.end), c.run_end) << c.end.what;
}

// The words each end has in the CSV and in a run's outcome, and back.
TEST(UtilityEnd, each_end_has_its_words_and_is_read_back_from_them)
{
    const std::pair<RunEnd, const char*> words[] = {
        {RunEnd::success, "success"},       {RunEnd::failure, "failure"},       {RunEnd::unanswered, "unanswered"},
        {RunEnd::time_limit, "time limit"}, {RunEnd::bench_stop, "bench stop"}, {RunEnd::wall_bound, "wall bound"},
        {RunEnd::crashed, "crashed"},       {RunEnd::not_started, "not started"},
    };
    for (const auto& [end, text] : words) {
        EXPECT_STREQ(run_end_name(end), text);
        RunEnd back = RunEnd::crashed;
        EXPECT_TRUE(parse_run_end(text, back)) << text;
        EXPECT_EQ(back, end) << text;
    }
    RunEnd untouched = RunEnd::success;
    EXPECT_FALSE(parse_run_end("Success", untouched));
    EXPECT_FALSE(parse_run_end("", untouched));
    EXPECT_EQ(untouched, RunEnd::success);
}

}  // namespace
}  // namespace bench::campaign
