// Faults a test plants in the runs of a campaign, to show that each rule of
// the judge catches the fault it is there for.  Only test builds have this
// seam (QUORVEX_PLANTED_FAULTS): the programs never carry it.
//
//   plant(fault)     every run this process, or a process it forks, starts
//                    from now on carries the fault; an empty one is none.
//                    The hooks see runs made afresh (CampaignOptions::fresh,
//                    --fresh): a forked run parts from the clean run with
//                    its drive image and folder in memory
// The run's own calls, each given the run's request as plant's hooks see it:
//   planted::run_starts(request)          before the rig is built
//   planted::command_arrives(rig, n)      the nth command reaches the drive
//   planted::run_ends(end)                the run is over, its image and
//                                         trace written
//   planted::hides(prompt)                the operator does not know this
//                                         question (its table's text)
#pragma once

#ifndef QUORVEX_PLANTED_FAULTS
#error "the planted-fault seam is for test builds only"
#endif

#include <functional>
#include <string>

#include "bench/campaign/one_run.h"
#include "bench/rig.h"

namespace bench::campaign {

struct PlantedFault {
    std::function<void(const RunRequest&, Rig&, int command)> at_command;
    std::function<void(const RunRequest&, ProgramEnd&)> at_end;
    std::function<bool(const RunRequest&, const std::string& prompt)> hides_prompt;
};

void plant(PlantedFault fault);

namespace planted {
void run_starts(const RunRequest& request);
void command_arrives(Rig& rig, int command);
void run_ends(ProgramEnd& end);
bool hides(const std::string& prompt);
}  // namespace planted

}  // namespace bench::campaign
