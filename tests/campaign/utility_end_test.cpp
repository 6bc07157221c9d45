// How a run ended, as the campaign tells it from the rig.
#include "bench/campaign/one_run.h"

#include <gtest/gtest.h>

namespace bench::campaign {
namespace {

TEST(UtilityEnd, the_utilitys_status_or_why_the_bench_stopped_it)
{
    struct Case {
        ProgramEnd end;
        const char* words;
    };
    const Case cases[] = {
        {{true, 0, BenchExit::ok, ""}, "success"},
        {{true, 1, BenchExit::ok, ""}, "failure"},
        {{false, 0, BenchExit::time_limit, "the virtual-time limit"}, "time limit"},
        {{false, 0, BenchExit::key_after_last_step, "unanswered: Do you?"}, "unanswered"},
        {{false, 0, BenchExit::expect_not_met, "script line 3"}, "bench stop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utility_end(c.end), c.words) << c.end.what;
}

}  // namespace
}  // namespace bench::campaign
