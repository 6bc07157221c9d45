// A folder that reproduces one bad run with one `quorvex` command: the bench
// folder the run started from (for a kill, the folder as the kill left it),
// the script of the operator's answers, the fault, the run's transcript, the
// SHA-256 of every file the run left in its folder (end.sha256), and
// repro.sh, which runs it again in a scratch copy and says whether the
// transcript and the files came out the same, naming those that did not.
// A run judged not recoverable keeps the careful rerun beside it, in
// rerun/, the same way: its folder is the one the run left.
//
//   write_reproducer(out_dir, inputs, error)  the folder's path relative to
//                                           out_dir ("bad/NAME"), or empty
//   copy_folder(from, to, error)            a bench folder's files copied
//   end_state(folder, error)                its files' SHA-256 as sha256sum
//                                           prints them, by name (bytewise),
//                                           as repro.sh lists its own
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "bench/campaign/results.h"

namespace bench::campaign {

// A fault-free run to replay: the careful rerun after a failure.
struct Replay {
    std::string script;
    std::string transcript;
    std::string end_state;       // end_state of its folder as it ended
    std::filesystem::path from;  // the bench folder it started from
};

struct ReproducerInputs {
    std::string quorvex;     // the program the command names
    std::string image;       // the drive image's name in the folder
    std::string fault;       // FAULT notation; empty: none
    std::string script;
    std::string transcript;  // the run's, for comparison
    std::string end_state;   // end_state of the run's folder as it ended
    Row row;
    std::filesystem::path from;  // the bench folder to copy
    std::optional<Replay> rerun;
    std::string fault_ahead = {};  // a second fault, armed ahead of `fault`; empty: none
};

// The regular files of `from` copied into `to` (made if need be), as a bench
// folder is copied for a run or a reproducer.
bool copy_folder(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

std::string end_state(const std::filesystem::path& folder, std::string& error);

std::string reproducer_name(const Row& row);
std::string write_reproducer(const std::string& out_dir, const ReproducerInputs& inputs, std::string& error);

}  // namespace bench::campaign
