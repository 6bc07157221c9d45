// One run of an action in this process, on the bench folder that is the
// current directory: the rig built on its drive image, the utility started,
// a policy operator answering it, every command counted.
//
//   run_action(request) the run as it went; with kill_at, the process ends
//                       at once (as a killed bench would) when that command
//                       arrives at the drive, leaving the image as it was
//                       and the transcript so far in transcript_at_kill
//   utility_end(end)    how the utility ended, as the campaign tells it:
//                       success, failure, unanswered (it waited for a key
//                       the operator had no answer for), time limit, bench
//                       stop
// The utility keeps its state in globals: one run per process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/campaign/policy_operator.h"
#include "bench/campaign/run_end.h"
#include "bench/drive/faults.h"
#include "bench/rig.h"

namespace bench::campaign {

struct RunRequest {
    std::string image = "korva.drive";
    char action = 'G';
    Policy policy = Policy::careful;
    std::optional<Fault> fault;  // armed from the start; nothing: none
    std::optional<Fault> fault_ahead;  // a second fault, armed ahead of `fault`; nothing: none
    int kill_at = 0;    // 1..N: the bench is killed as that command arrives
    std::string transcript_at_kill;  // where a killed run leaves its transcript
    std::string trace;  // the bench's trace written there; empty: none
    // What the operator knows of the run this one reruns: the prompt table's
    // recalled texts that run showed (recalled_in); empty: none.
    std::string recalled;
    // At the nth file-name prompt of the run (1, 2, ...; 0: none) the
    // operator first types this name, and answers as its policy does when
    // the prompt is asked again.
    int name_prompt = 0;
    std::string name_typed;
};

struct CommandSeen {
    std::string name;  // as the trace names it
    std::string step;  // the utility's last line before it: what it was doing
    bool reads = false;  // its data go to the host (what op=reads counts)
    int selection = 0;   // the drive's selections while powered, this command's among them (what noselect counts)
    std::uint32_t bytes = 0;  // the data a corruption of it changes (a WRITE EEPROM's: its one byte)
    std::int64_t datum = -1;  // what data: an EEPROM address, a reserved-area track (as faults narrow); -1: other
};

struct RunOutcome {
    bool started = false;  // the rig could be built
    std::string error;
    RunEnd end = RunEnd::not_started;
    std::string last_words;  // the transcript's last line
    std::vector<CommandSeen> commands;
    std::string script;
    bool accepted_loss = false;
    std::string transcript;
    // With RunHooks::in_memory: every name the program opened or tried to.
    std::vector<FolderOverlay::Opened> opened;
};

// The exit status of a process that the campaign killed at a command.
constexpr int killed_exit_status = 137;

// For runs forked where they part (bench/campaign/forked_runs.h).
struct RunHooks {
    bool in_memory = false;  // the image and the folder read, never changed (as --snapshot)
    std::shared_ptr<const DriveImage> image;  // with in_memory: the drive's image, no file read
    // At the kth selection of the powered drive, before the drive answers
    // it: the rig, and how the run's outcome is made from its end.
    std::function<void(int k, Rig& rig, const std::function<RunOutcome(const ProgramEnd&)>& outcome)>
        before_selection;
};

RunOutcome run_action(const RunRequest& request, const RunHooks& hooks = {});
RunEnd utility_end(const ProgramEnd& end);

}  // namespace bench::campaign
