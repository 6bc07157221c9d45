#include "bench/campaign/planted_fault.h"

namespace bench::campaign {

namespace {

// One run a process: the fault and the run it is in.
PlantedFault fault_planted;
RunRequest this_run;

}  // namespace

void plant(PlantedFault fault) { fault_planted = std::move(fault); }

namespace planted {

void run_starts(const RunRequest& request) { this_run = request; }

void command_arrives(Rig& rig, int command)
{
    if (fault_planted.at_command)
        fault_planted.at_command(this_run, rig, command);
}

void run_ends(ProgramEnd& end)
{
    if (fault_planted.at_end)
        fault_planted.at_end(this_run, end);
}

bool hides(const std::string& prompt)
{
    return fault_planted.hides_prompt && fault_planted.hides_prompt(this_run, prompt);
}

}  // namespace planted

}  // namespace bench::campaign
