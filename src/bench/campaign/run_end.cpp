#include "bench/campaign/run_end.h"

namespace bench::campaign {

namespace {

struct EndName {
    RunEnd end;
    const char* name;
};
constexpr EndName names[] = {
    {RunEnd::success, "success"},       {RunEnd::failure, "failure"},       {RunEnd::unanswered, "unanswered"},
    {RunEnd::time_limit, "time limit"}, {RunEnd::bench_stop, "bench stop"}, {RunEnd::wall_bound, "wall bound"},
    {RunEnd::crashed, "crashed"},       {RunEnd::not_started, "not started"},
};

}  // namespace

const char* run_end_name(RunEnd end)
{
    for (const EndName& n : names)
        if (n.end == end)
            return n.name;
    return "";
}

bool parse_run_end(const std::string& text, RunEnd& end)
{
    for (const EndName& n : names)
        if (text == n.name) {
            end = n.end;
            return true;
        }
    return false;
}

}  // namespace bench::campaign
