// How a run of the campaign ended, carried as this value from where it ends
// to where it is reported; its words are those of the results (the CSV's
// end column), of a run's outcome handed from its process, and of
// --clean-end and the manifest's clean-end.
//
//   run_end_name(end)         its words: "success", "failure", "unanswered",
//                             "time limit", "bench stop", "wall bound",
//                             "crashed", "not started"
//   parse_run_end(text, end)  the words back; false for any others
#pragma once

#include <string>

namespace bench::campaign {

enum class RunEnd {
    success,      // the utility ended with status 0
    failure,      // the utility ended with another status
    unanswered,   // it waited for a key the operator had no answer for
    time_limit,   // the bench's virtual-time limit ran out
    bench_stop,   // the bench stopped it otherwise
    wall_bound,   // its process ran past the wall bound
    crashed,      // its process ended otherwise than through the run's end
    not_started,  // the rig could not be built
};

const char* run_end_name(RunEnd end);
bool parse_run_end(const std::string& text, RunEnd& end);

}  // namespace bench::campaign
