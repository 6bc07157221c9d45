// A campaign: the action run once clean, then once for every chosen
// command k and fault kind, each run in a fresh copy of the bench folder in
// a process of its own, as many at once as asked; with pairs, then once for
// every second fault in each of those runs (bench/campaign/pairs.h).
//
//   plan_cells(commands, options)  the cells of this shard, in order;
//                                `commands[i]`: the clean run's command
//                                count under options.policies[i]; shard K
//                                of N takes every Nth cell from the Kth
//   run_campaign(options, results, manifest, err)
//                                the clean runs, every cell (with
//                                options.folders, the same again over each
//                                of the folder's variants), the rows in
//                                the order sort_rows gives (each policy's
//                                clean run first, shard 1 only) and the
//                                manifest but for its csv field; a
//                                campaign of pairs writes its CSV itself as
//                                the rows come and keeps only some of them
//                                (bench/campaign/outputs.h); reproducer
//                                folders for the bad runs under
//                                options.out_dir/bad.  While the runs go,
//                                options.out_dir holds the manifest and
//                                the journal of the rows so far; SIGTERM
//                                and SIGINT stop the runs and remove their
//                                folders, and options.resume takes the
//                                journal's rows instead of running them
//                                again.  False, with the reason on `err`,
//                                when the campaign cannot run: the folder
//                                or its image unusable, or a clean run that
//                                did not end as options.clean_end
//   stop_signal_seen()           the signal that stopped the campaign
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "bench/campaign/fault_kinds.h"
#include "bench/campaign/manifest.h"
#include "bench/campaign/one_run.h"
#include "bench/campaign/outputs.h"
#include "bench/campaign/results.h"
#include "bench/campaign/run_end.h"

namespace bench::campaign {

struct CampaignOptions {
    std::string folder;  // the bench folder: the image, the control file, the files
    std::string image = "korva.drive";
    char action = 'G';
    std::vector<Policy> policies{Policy::careful};
    std::vector<const FaultKind*> kinds;  // empty: every kind
    std::vector<int> commands;            // empty: every command of the clean run
    int every = 1;                        // with no commands given: k = 1, 1+every, ...
    int jobs = 1;
    int shard = 1, shards = 1;
    std::string out_dir = "campaign";
    std::string quorvex = "quorvex";  // named in the reproducers' command lines
    bool progress = false;       // a bar on a terminal
    int progress_every_s = 5;    // without one, a line this often; 0: none
    bool resume = false;         // finish the campaign out_dir holds
    std::string scratch;         // where the runs' folders go; empty: /dev/shm or the temporary folder
    int wall_seconds = 120;  // a run's wall bound
    RunEnd clean_end = RunEnd::success;  // how every clean run must end for the campaign to run
    bool fresh = false;  // every run a fresh process on a copy of the folder, none forked
    bool folders = false;  // the folder's variants beside it (bench/campaign/folder_variants.h)
    // Of one variant's runs: its name, and the name its operator types first
    // at the nth file-name prompt.
    std::string variant;
    int name_prompt = 0;
    std::string name_typed;
    int pairs = 0;       // W: after every run of one fault, a second at each of its next W commands; 0: none
    std::size_t sample = 0;  // of those pairs, only this many drawn (by `seed`); 0: every one
    std::uint64_t seed = 1;
    bool keep_every_row = false;  // a campaign of pairs keeps every row it writes, not only those it shows
};

// A second fault, in the run of a first one: at command k of that run's own
// trace, which also names the command and the step.
struct SecondFault {
    int k = 0;
    const FaultKind* kind = nullptr;  // nullptr: none
    std::string command, step, notation;
    int selection = 0;  // command k's among the drive's selections (what the run forks at)
    Fault fault = {};   // as the rig arms it (not the kill's)
};

struct Cell {
    Policy policy = Policy::careful;
    int k = 0;
    const FaultKind* kind = nullptr;
    std::size_t folder = 0;  // 0: the folder as given; then its variants in order
    SecondFault second = {};
};

std::vector<Cell> plan_cells(const std::vector<int>& commands, const CampaignOptions& options);

enum class CampaignEnd {
    done,
    failed,   // the campaign could not run (the error on `err`)
    stopped,  // by SIGTERM or SIGINT
};

CampaignEnd run_campaign(const CampaignOptions& options, CampaignResults& results, Manifest& manifest,
                         std::ostream& err);
int stop_signal_seen();

}  // namespace bench::campaign
