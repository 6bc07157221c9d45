// Runs forked where they part from the clean run.  A worker process replays
// the action's clean run with the drive image and the bench folder in
// memory (the image read, the folder an overlay: nothing is written) and,
// at the kth selection of the drive, forks for each of its cells at k a
// process that arms the cell's fault there and runs on to the end.  A cell
// inherits the bench (PC, adapter, drive, image, folder) and the utility as
// they are at that point, so that its run costs only what happens from its
// fault on.  The utility keeps its state in globals, so each worker is
// forked from a process that has run none of it and replays one clean run;
// before that, it forks a helper that has run none either, for the runs a
// cell needs from the start (bench/campaign/forked_runs.h: run_pristine).
// Cells of a second fault fork twice: the run of their first fault is
// forked at its command, once for all of them, and forks each of them at
// its own.  The campaign hands a worker only that run (a cell with
// `seconds`); the run's process asks plan.seconds for the cells of its
// second faults, so that no process holds every pair's cell.
//
//   run_forked(plan, cells, finish, ended, stop)
//                     the cells, `plan.jobs` workers at once; in a cell's
//                     process `finish` makes its row from the run (the
//                     process ends after it); in the campaign's process
//                     `ended` is told each cell's end: its index, wait
//                     status and the row `finish` made, handed up with the
//                     report, no file between (empty where none came: a
//                     worker that ended before reporting a cell reports it
//                     with its own status); `ended` answering false, or
//                     `stop` set, stops every worker
//   run_pristine(message)  in a cell's process: plan.pristine(message) run
//                     in a process forked from its worker's helper, which
//                     has run nothing of the utility; its wait status
//   ended_files(files, image_name)   the folder's files as a run left them
//                     in the overlay, the image's own left out
//   write_run_folder(run, to, image_name, error)   the folder and the drive
//                     image as the run left them, on the disk at `to`
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/campaign/one_run.h"
#include "bench/dos/folder_overlay.h"
#include "bench/drive/faults.h"
#include "bench/rig.h"

namespace bench::campaign {

struct ForkedCell {
    std::size_t index = 0;  // its place among the campaign's cells
    Policy policy = Policy::careful;
    int k = 0;
    Fault fault;        // armed at the kth selection (not the kill's)
    bool kill = false;  // the bench killed as command k reaches the drive
    // A second fault, in the run of the first: armed (ahead of it) at that
    // run's selection `second_selection`, or the kill there.  0: none.
    int second_selection = 0;
    Fault second_fault = {};
    bool second_kill = false;
    // A first fault's run: its second faults' cells, `seconds` of them,
    // indices `index` on, made by ForkedPlan::seconds in its process.
    std::size_t seconds = 0;
};

// A cell's run as its process has it when the run ended, or at the kill.
struct ForkedRun {
    RunOutcome outcome;
    Rig& rig;  // the drive's image and the folder overlay as the run left them
};

struct ForkedPlan {
    std::string folder;  // the bench folder every run reads
    // The fault-free run each worker replays (the image's name, the action,
    // the operator's file-name answer), under the worker's own operator.
    RunRequest run;
    int jobs = 1;
    int wall_seconds = 120;
    std::shared_ptr<const DriveImage> start;  // the drive image every run starts from
    // What a process that has run nothing of the utility does with a
    // cell's message (run_pristine); it ends after it.
    std::function<void(const std::string& message)> pristine;
    // In each worker, before anything is forked from it, given the
    // worker's own cells (copied out of the plan's): the campaign's state
    // that none of them reads let go, the plan's cells among it (every fork
    // from the worker copies a page-table entry for each page it holds).
    std::function<void(const std::vector<ForkedCell>& own)> let_go;
    // In a first fault's run, the cells of its second faults (a cell with
    // `seconds`).
    std::function<std::vector<ForkedCell>(const ForkedCell& first)> seconds;
};

using FinishCell = std::function<std::string(const ForkedCell&, ForkedRun&)>;
using CellEnded = std::function<bool(std::size_t index, int wait_status, const std::string& row)>;

enum class ForkedEnd { done, stopped, failed };

ForkedEnd run_forked(const ForkedPlan& plan, const std::vector<ForkedCell>& cells, const FinishCell& finish,
                     const CellEnded& ended, const volatile std::sig_atomic_t& stop);
int run_pristine(const std::string& message);

std::map<std::string, std::vector<std::uint8_t>> ended_files(FolderOverlay& files, const std::string& image_name);
bool write_run_folder(Rig& rig, const std::string& to, const std::string& image_name, std::string& error);

}  // namespace bench::campaign
