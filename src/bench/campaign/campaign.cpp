#include "bench/campaign/campaign.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "bench/campaign/folder_variants.h"
#include "bench/campaign/forked_runs.h"
#include "bench/campaign/journal.h"
#include "bench/campaign/known_reruns.h"
#include "bench/campaign/ordered_csv.h"
#include "bench/campaign/pairs.h"
#include "bench/campaign/progress.h"
#include "bench/campaign/reproducer.h"
#include "bench/campaign/sha256.h"
#include "bench/campaign/text.h"
#include "bench/output_file.h"
#include "bench/version.h"

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

// Scratch space for the runs' folders: where asked, else memory where the
// machine has it.
fs::path make_scratch(const std::string& where, std::string& error)
{
    std::error_code ec;
    fs::path base = where.empty() ? "/dev/shm" : where;
    if (where.empty() && (!fs::is_directory(base, ec) || access(base.c_str(), W_OK) != 0))
        base = fs::temp_directory_path(ec);
    std::string pattern = (base / "quorvex-campaign.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a scratch folder in " + base.string();
        return {};
    }
    return pattern;
}

// A cell's process ends with this status when it could not make its folder.
constexpr int copy_failed_status = 98;

// Whose process group a child is in: one of its own (what the campaign
// starts: a clean run, a cell), or its parent's (a cell's own runs, stopped
// with their cell).
enum class Group { own, parents };

// Runs `work` in a child process in `folder`, made there first as a copy of
// `copy_from` when that is given (so that the copies are made in parallel,
// not one after another by the campaign).
template <typename Work>
pid_t start_child(const fs::path& folder, const fs::path& copy_from, int wall_seconds, Group group, Work work)
{
    const pid_t pid = fork();
    if (pid != 0) {
        // Set on both sides of the fork: the campaign may stop the group
        // before the child has run at all.
        if (pid > 0 && group == Group::own)
            setpgid(pid, pid);
        return pid;
    }
    // A run's process group is stopped by the campaign, which alone takes
    // SIGTERM and SIGINT, so that a run is never cut short into a row.
    if (group == Group::own)
        setpgid(0, 0);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    alarm(unsigned(wall_seconds));
    std::string error;
    if (!copy_from.empty() && !copy_folder(copy_from, folder, error))
        _exit(copy_failed_status);
    if (chdir(folder.c_str()) != 0)
        _exit(99);
    work();
    _exit(0);
}

// The signal that asked the campaign to stop; 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop(int signal) { stop_signal = signal; }

// SIGTERM and SIGINT noted while the campaign runs (a wait they interrupt
// returns), as they were before once it ends.  One the campaign was started
// ignoring (SIGINT in a shell's background job) stays ignored.
class StopSignals {
public:
    StopSignals()
    {
        stop_signal = 0;
        struct sigaction action {};
        action.sa_handler = note_stop;
        sigemptyset(&action.sa_mask);
        for (auto [signal, before] : {std::pair{SIGTERM, &term_}, std::pair{SIGINT, &interrupt_}}) {
            sigaction(signal, nullptr, before);
            if (before->sa_handler != SIG_IGN)
                sigaction(signal, &action, nullptr);
        }
    }
    ~StopSignals()
    {
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGINT, &interrupt_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction term_ {};
    struct sigaction interrupt_ {};
};

// The status of a child, or -1 when the campaign was asked to stop first
// (the child's process group then killed and waited for).
int wait_child(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
        if (stop_signal) {
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Where a run made in a process of its own leaves its outcome: a folder
// beside its bench folder, so that the bench folder holds only the run's
// own files.
fs::path outcome_folder(const fs::path& folder) { return folder.string() + ".outcome"; }

// A run's commands, a line each: READS SELECTION BYTES DATUM NAME STEP,
// tab-separated (the step last: it may hold tabs of its own).
std::string commands_text(const std::vector<CommandSeen>& commands)
{
    std::string text;
    for (const CommandSeen& c : commands)
        text += std::string(c.reads ? "R" : "-") + "\t" + std::to_string(c.selection) + "\t" + std::to_string(c.bytes) +
                "\t" + std::to_string(c.datum) + "\t" + c.name + "\t" + c.step + "\n";
    return text;
}

std::vector<CommandSeen> parse_commands_text(const std::string& text)
{
    std::vector<CommandSeen> commands;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string field[5];
        std::size_t from = 0;
        for (std::string& f : field) {
            const auto tab = line.find('\t', from);
            f = line.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
            from = tab == std::string::npos ? line.size() : tab + 1;
        }
        CommandSeen c;
        c.reads = field[0] == "R";
        c.selection = std::atoi(field[1].c_str());
        c.bytes = std::uint32_t(std::strtoul(field[2].c_str(), nullptr, 10));
        c.datum = std::strtoll(field[3].c_str(), nullptr, 10);
        c.name = field[4];
        c.step = line.substr(from);
        commands.push_back(std::move(c));
    }
    return commands;
}

void leave_outcome(const RunOutcome& o, const fs::path& dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string error;
    write_whole_file((dir / "commands").string(), commands_text(o.commands), error);
    write_whole_file((dir / "end").string(), o.started ? run_end_name(o.end) : "not started: " + o.error, error);
    write_whole_file((dir / "transcript").string(), o.transcript, error);
    write_whole_file((dir / "script").string(), o.script, error);
    write_whole_file((dir / "last-words").string(), o.last_words, error);
    write_whole_file((dir / "accepted").string(), o.accepted_loss ? "1" : "0", error);
}

RunOutcome read_outcome(const fs::path& dir)
{
    RunOutcome o;
    const std::string end = read_text(dir / "end");
    const std::string not_started = "not started: ";
    if (end.rfind(not_started, 0) == 0) {
        o.error = end.substr(not_started.size());
    } else if (parse_run_end(end, o.end)) {
        o.started = true;
    } else {
        o.end = RunEnd::crashed;
        o.error = "the run left no outcome";
    }
    o.commands = parse_commands_text(read_text(dir / "commands"));
    o.transcript = read_text(dir / "transcript");
    o.script = read_text(dir / "script");
    o.last_words = read_text(dir / "last-words");
    o.accepted_loss = read_text(dir / "accepted") == "1";
    return o;
}

RunOutcome take_outcome(const fs::path& dir)
{
    RunOutcome o = read_outcome(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return o;
}

// True in a cell's process forked from a replay of the clean run
// (bench/campaign/forked_runs.h): the utility's globals hold that run's.
bool in_forked_cell = false;

// What a forked cell asks of a process that has run nothing of the
// utility: a run (the operator, its fault in the FAULT notation, empty for
// none) in a folder made as a copy of another.  Lines: policy, wall,
// folder, copy_from, fault, the operator's file-name prompt and the name it
// types, then what the operator recalls (its own lines).
std::string apart_message(const fs::path& folder, const fs::path& copy_from, const RunRequest& request, int wall_seconds)
{
    return std::to_string(int(request.policy)) + "\n" + std::to_string(wall_seconds) + "\n" + folder.string() + "\n" +
           copy_from.string() + "\n" + (request.fault ? format_fault(*request.fault) : "") + "\n" +
           std::to_string(request.name_prompt) + "\n" + request.name_typed + "\n" + request.recalled;
}

// In that process: the run apart_message asks for, as start_child makes one.
[[noreturn]] void run_apart_message(const CampaignOptions& o, const std::string& message)
{
    std::istringstream lines(message);
    std::string policy, wall, folder, copy_from, fault, name_prompt, name_typed;
    std::getline(lines, policy);
    std::getline(lines, wall);
    std::getline(lines, folder);
    std::getline(lines, copy_from);
    std::getline(lines, fault);
    std::getline(lines, name_prompt);
    std::getline(lines, name_typed);
    RunRequest request;
    request.name_prompt = std::stoi(name_prompt);
    request.name_typed = name_typed;
    for (std::string line; std::getline(lines, line);)
        request.recalled += line + "\n";
    request.image = o.image;
    request.action = o.action;
    request.policy = Policy(std::stoi(policy));
    if (!fault.empty()) {
        std::string why;
        if (!parse_fault(fault, request.fault.emplace(), why))
            _exit(99);
    }
    alarm(unsigned(std::stoi(wall)));
    std::string error;
    if (!copy_from.empty() && !copy_folder(copy_from, folder, error))
        _exit(copy_failed_status);
    if (chdir(folder.c_str()) != 0)
        _exit(99);
    leave_outcome(run_action(request), outcome_folder(folder));
    _exit(0);
}

// `request` run in a process of its own (the utility keeps its state in
// globals) in `folder`, made first as a copy of `copy_from` when that is
// given; `status`: how the process ended.  A forked cell's runs are made
// by its worker's helper, whose globals are a fresh program's.
RunOutcome run_apart(const fs::path& folder, const fs::path& copy_from, const RunRequest& request,
                     int wall_seconds, Group group, int& status)
{
    const fs::path outcome = outcome_folder(folder);
    if (in_forked_cell) {
        const int s = run_pristine(apart_message(folder, copy_from, request, wall_seconds));
        status = WIFSIGNALED(s) ? -WTERMSIG(s) : WEXITSTATUS(s);
    } else {
        status = wait_child(start_child(folder, copy_from, wall_seconds, group,
                                        [&] { leave_outcome(run_action(request), outcome); }));
    }
    return take_outcome(outcome);
}

EndState state_left(const fs::path& folder, const std::string& image, const RunOutcome& run)
{
    return {run.started ? run.end : RunEnd::not_started, run.last_words, read_drive_data((folder / image).string()),
            read_folder_files(folder.string(), image)};
}

struct Clean {
    Row row;
    std::vector<CommandSeen> commands;
    EndState end;
    std::string trace_sha256;
};

struct Context {
    const CampaignOptions& options;
    fs::path scratch;
    Reference reference;
    std::map<Policy, Clean> clean;
    // Of a variant: the folder as given's context, and whether its clean
    // runs must end as the given folder's did, on its drive and files.
    const Context* given = nullptr;
    bool held_to_given = false;
    fs::path known_reruns{};  // forked: the starts whose careful rerun ended well (bench/campaign/known_reruns.h)
};

std::string step_of(const Clean& clean, int k)
{
    return k >= 1 && std::size_t(k) <= clean.commands.size() ? clean.commands[std::size_t(k) - 1].step : "";
}

// Where a kind on reads is armed: the first read of the clean run at or
// after command k, counted among its reads.
int first_read_at(const Clean& clean, int k)
{
    int first_read = 1;
    for (std::size_t i = 0; i + 1 < std::size_t(k) && i < clean.commands.size(); ++i)
        first_read += clean.commands[i].reads;
    return first_read;
}

// The cell's fault, as the rig arms it and in the FAULT notation.
std::optional<Fault> cell_fault(const Clean& clean, const Cell& cell)
{
    return fault_of(*cell.kind, cell.k, first_read_at(clean, cell.k));
}

// Cell i as its worker forks it: at its first fault's command, its second
// fault's selection.
ForkedCell forked_cell(const Context& c, std::size_t i, const Cell& cell)
{
    const Fault first = cell_fault(c.clean.at(cell.policy), cell).value_or(Fault{});
    if (cell.second.kind)
        return {i, cell.policy, cell.k, first, false, cell.second.selection, cell.second.fault, cell.second.kind->kill};
    return {i, cell.policy, cell.k, first, cell.kind->kill, 0, {}, false};
}

// The cells of one pass of the campaign: how many, each by its index, and
// what each folder's workers are handed of those still to run (with pairs,
// each first fault's run, its second faults made in its own process).
struct PassCells {
    std::size_t size = 0;
    std::function<Cell(std::size_t i)> at;
    std::function<std::vector<ForkedCell>(std::size_t folder, const std::vector<bool>& to_run)> forked;
    // In a forked pass's worker: only the cells dealt it (`own`) kept for
    // `at` to give, the others let go (none: every cell stays).
    std::function<void(const std::vector<ForkedCell>& own)> keep_only;
};

std::string cell_notation(const Clean& clean, const Cell& cell)
{
    return notation(*cell.kind, cell.k, first_read_at(clean, cell.k));
}

// What a cell's row says of the cell itself, before its run.
Row cell_row(const Context& c, const Cell& cell)
{
    const Clean& clean = c.clean.at(cell.policy);
    Row row;
    row.action = std::string(1, c.options.action);
    row.policy = policy_name(cell.policy);
    row.k = cell.k;
    row.command = std::size_t(cell.k) <= clean.commands.size() ? clean.commands[std::size_t(cell.k) - 1].name : "";
    row.step = step_of(clean, cell.k);
    row.fault = cell.kind->name;
    row.notation = cell_notation(clean, cell);
    row.variant = c.options.variant;
    if (const SecondFault& second = cell.second; second.kind) {
        row.k2 = second.k;
        row.command2 = second.command;
        row.step2 = second.step;
        row.fault2 = second.kind->name;
        row.notation2 = second.notation;
    }
    return row;
}

// Where a cell of a campaign of pairs leaves the window of its run's
// commands that the second faults in that run go in: a line with the first
// read's number, then the commands as commands_text has them.
fs::path window_file_of(const fs::path& row_file) { return row_file.string() + ".window"; }

std::string window_text(const PairWindow& w) { return std::to_string(w.first_read) + "\n" + commands_text(w.commands); }

PairWindow parse_window_text(const std::string& text)
{
    PairWindow w;
    const auto nl = text.find('\n');
    if (nl == std::string::npos)
        return w;
    w.first_read = std::atoi(text.substr(0, nl).c_str());
    w.commands = parse_commands_text(text.substr(nl + 1));
    return w;
}

RunRequest fault_free(const CampaignOptions& o, Policy policy)
{
    RunRequest request;
    request.image = o.image;
    request.action = o.action;
    request.policy = policy;
    request.name_prompt = o.name_prompt;
    request.name_typed = o.name_typed;
    return request;
}

// The folders a cell's runs use beside its own: the folder as a kill left
// it, and the careful rerun's.
fs::path killed_folder_of(const fs::path& folder) { return folder.string() + ".killed"; }
fs::path rerun_folder_of(const fs::path& folder) { return folder.string() + ".rerun"; }
fs::path killed_transcript_of(const fs::path& folder) { return folder.string() + ".killed-transcript"; }

// A run's process that ended otherwise than through its end: the wall
// bound's alarm, or a crash.  `status`: wait_child's.
std::optional<RunEnd> abnormal_end(int status)
{
    if (status == 0)
        return std::nullopt;
    return status == -SIGALRM ? RunEnd::wall_bound : RunEnd::crashed;
}

bool ended_abnormally(int status, Row& row)
{
    const std::optional<RunEnd> end = abnormal_end(status);
    if (!end)
        return false;
    row.verdict = Verdict::bad;
    row.end = run_end_name(*end);
    if (*end == RunEnd::wall_bound)
        row.detail = "did not end within its bound (wall bound)";
    else
        row.detail = "the run's process ended with " +
                     (status < 0 ? "signal " + std::to_string(-status) : "status " + std::to_string(status));
    return true;
}

// In a cell's process: the run (two for a kill, and the careful rerun when
// the judge asks for it), its verdict, its row in `row_file`, and a
// reproducer when it is bad; once the row is written the cell clears its
// folders away itself, leaving the campaign's own process, which starts
// every cell, only the row to read.
//
// `forked`: the cell's run forked from a replay of the clean run at its
// command, ended (or at the kill), with the drive and the folder in memory;
// they are written into `folder` only when something needs them there (a
// kill's rerun, the careful rerun, a bad run's reproducer).
std::string run_cell(const Context& c, const Cell& cell, const fs::path& folder, const fs::path& row_file,
                     ForkedRun* forked = nullptr)
{
    const bool handed_up = forked != nullptr;
    const CampaignOptions& o = c.options;
    Row row = cell_row(c, cell);
    const std::string fault_notation = row.notation;
    RunRequest request = fault_free(o, cell.policy);
    request.fault = cell_fault(c.clean.at(cell.policy), cell);
    const SecondFault& second = cell.second;
    if (second.kind && !second.kind->kill)
        request.fault_ahead = second.fault;
    const int kill_at = second.kind ? (second.kind->kill ? second.k : 0) : (cell.kind->kill ? cell.k : 0);
    std::string error;
    std::string transcripts;
    const fs::path killed_folder = killed_folder_of(folder);
    bool on_disk = !forked;
    const auto to_disk = [&] {
        if (!on_disk && !(on_disk = write_run_folder(forked->rig, folder.string(), o.image, error)))
            _exit(copy_failed_status);
    };
    // Where the run's end is on disk, once it is: its folder, or a kill's
    // rerun kept from another cell's (bench/campaign/known_reruns.h), read
    // there in place.
    fs::path ended_in = folder;
    Rig* killed = nullptr;  // forked: the bench as the kill left it, written out where a run or a reproducer needs it
    const std::string notes = c.known_reruns.string();
    std::string kill_digest;  // forked: of where the kill's rerun starts
    if (kill_at) {
        request.kill_at = kill_at;
        if (forked) {
            transcripts = forked->outcome.transcript;
            // The operator of the rerun saw what the killed run showed.
            request.recalled = recalled_in(transcripts);
            kill_digest = rerun_digest(forked->rig.drive()->image(), ended_files(*forked->rig.files(), o.image),
                                       std::string("a kill's rerun by the ") + policy_name(cell.policy) +
                                           " operator recalling:\n" + request.recalled);
            killed = &forked->rig;
            if (known_run(notes, kill_digest)) {
                ended_in = kept_folder(notes, kill_digest);
                on_disk = true;
            } else {
                to_disk();
                copy_folder(folder, killed_folder, error);
            }
            forked = nullptr;  // the rerun is a run of its own, from the start
        } else {
            request.transcript_at_kill = killed_transcript_of(folder).string();
            wait_child(start_child(folder, {}, o.wall_seconds, Group::parents, [&] { run_action(request); }));
            transcripts = read_text(request.transcript_at_kill);
            request.recalled = recalled_in(transcripts);
            std::error_code ec;
            fs::remove(request.transcript_at_kill, ec);
            copy_folder(folder, killed_folder, error);
        }
        request.kill_at = 0;
        request.transcript_at_kill.clear();
        // The rerun has no fault.
        request.fault.reset();
        request.fault_ahead.reset();
        (second.kind ? row.notation2 : row.notation) = "killed at command " + std::to_string(kill_at);
    }
    // Each run in a process of its own: the rerun the judge may ask for
    // must start from a process that has not run the utility, whose globals
    // keep what a run left in them.
    int status = 0;
    const auto rerun_of_kill = [&] {
        if (ended_in != folder)
            return read_outcome(kept_outcome(notes, kill_digest));
        RunOutcome again = run_apart(folder, {}, request, o.wall_seconds, Group::parents, status);
        if (status == 0 && again.started) {
            leave_outcome(again, outcome_folder(folder));
            keep_run(notes, kill_digest, folder, outcome_folder(folder));
            std::error_code ec;
            fs::remove_all(outcome_folder(folder), ec);
        }
        return again;
    };
    std::optional<RunOutcome> apart;  // a run made in a process of its own
    const RunOutcome& run =
        forked ? forked->outcome
               : apart.emplace(!kill_digest.empty() ? rerun_of_kill()
                                                    : run_apart(folder, {}, request, o.wall_seconds, Group::parents, status));
    EndState left;
    if (forked)
        left = {run.end, run.last_words, drive_data(forked->rig.drive()->image()),
                ended_files(*forked->rig.files(), o.image)};
    // What a bad run's reproducer compares a replay with.
    const auto end_of_run = [&] {
        to_disk();
        return end_state(ended_in, error);
    };
    RunOutcome rerun;
    EndState rerun_end;
    const fs::path rerun_folder = rerun_folder_of(folder);
    Judgement j;
    std::string digest;  // of the state a forked run left, once its rerun is asked for
    bool known = false;
    if (!ended_abnormally(status, row)) {
        const RunEnd ended = run.started ? run.end : RunEnd::not_started;
        row.end = run_end_name(ended);
        transcripts += run.transcript;
        RunFacts facts{ended_in.string(), o.image, ended, transcripts, run.accepted_loss,
                       cell.kind->corrupt_every_read || (second.kind && second.kind->corrupt_every_read),
                       [&]() -> const EndState* {
                           RunRequest careful = fault_free(o, Policy::careful);
                           careful.recalled = recalled_in(transcripts);
                           if (forked) {
                               digest = rerun_digest(left.drive.image, left.files,
                                                     "a careful rerun recalling:\n" + careful.recalled);
                               // Its rerun ended as the careful clean run did.
                               if ((known = known_good(c.known_reruns.string(), digest)))
                                   return &c.reference.careful;
                           }
                           to_disk();
                           int rerun_status = 0;
                           rerun = run_apart(rerun_folder, ended_in, careful, o.wall_seconds, Group::parents, rerun_status);
                           rerun_end = state_left(rerun_folder, o.image, rerun);
                           if (const std::optional<RunEnd> cut = abnormal_end(rerun_status))
                               rerun_end.end = *cut;
                           return &rerun_end;
                       }};
        facts.left = forked ? &left : nullptr;
        facts.killed = kill_at != 0;
        facts.identical_corruptions =
            second.kind && identical_corruptions(*cell.kind, cell.k, *second.kind, second.k, run.commands);
        j = run.started ? judge(c.reference, c.clean.at(cell.policy).end, facts) : Judgement{Verdict::bad, run.error};
        row.verdict = j.verdict;
        row.detail = j.detail;
        if (j.rerun && j.verdict == Verdict::good && !digest.empty() && !known)
            note_good(c.known_reruns.string(), digest);
        if (row.verdict == Verdict::unanswered)
            row.detail = "the table does not know \"" + run.last_words + "\"";
    }
    // A run whose process left no outcome (a crash, the wall bound) has no
    // script to replay.
    if (row.verdict == Verdict::bad && run.end != RunEnd::crashed) {
        std::error_code ec;
        if (killed && !fs::exists(killed_folder, ec) && !write_run_folder(*killed, killed_folder.string(), o.image, error))
            _exit(copy_failed_status);
        ReproducerInputs r{o.quorvex,
                           o.image,
                           request.fault ? fault_notation : "",
                           run.script,
                           run.transcript,
                           end_of_run(),
                           row,
                           kill_at ? killed_folder : fs::path(o.folder),
                           {},
                           request.fault_ahead ? row.notation2 : ""};
        if (j.rerun)
            r.rerun = Replay{rerun.script, rerun.transcript, end_state(rerun_folder, error), ended_in};
        row.folder = write_reproducer(o.out_dir, r, error);
    }
    // A first fault's run, whole, is where its second faults go.
    if (o.pairs && !second.kind && !kill_at && run.end != RunEnd::crashed &&
        !write_whole_file(window_file_of(row_file).string(), window_text(window_after(cell.k, run.commands, o.pairs)),
                          error))
        _exit(copy_failed_status);
    // A forked cell's row goes up with its report; a fresh one's is left in
    // row_file.
    const std::string text = csv_text({row});
    if (handed_up || write_whole_file(row_file.string(), text, error)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove_all(killed_folder, ec);
        fs::remove_all(rerun_folder, ec);
    }
    return text;
}

const char* ended_as(RunEnd end)
{
    return end == RunEnd::success ? "a success" : end == RunEnd::failure ? "a failure" : run_end_name(end);
}

// Every run's process group killed, and every process of the campaign's
// (the orphans of a run killed before its own children among them: the
// campaign is their subreaper) waited for, before the scratch folder goes.
template <typename Which>
void stop_runs(const std::map<pid_t, Which>& running)
{
    for (const auto& [pid, which] : running)
        kill(-pid, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// The policies whose clean runs a folder has: the campaign's, and the
// careful operator's, whose clean run is where every rerun must end, so it
// is made whichever operators the campaign has.
std::vector<Policy> clean_policies(const CampaignOptions& o)
{
    std::vector<Policy> policies = o.policies;
    if (std::find(policies.begin(), policies.end(), Policy::careful) == policies.end())
        policies.push_back(Policy::careful);
    return policies;
}

// One clean run of a folder: where it ran and how it ended.
struct CleanRan {
    Policy policy;
    fs::path folder, trace;
    RunOutcome run;
    int status = 0;  // wait_child's
};

// A folder's clean run under `policy` judged: a variant's clean run may
// end as it must (a missing file fails the action) and is a row judged
// like any other, a reproducer kept when it is bad.
bool judge_clean_run(Context& c, CleanRan& ran, std::ostream& err)
{
    const CampaignOptions& o = c.options;
    const Policy p = ran.policy;
    const fs::path& folder = ran.folder;
    const fs::path& trace = ran.trace;
    const RunOutcome& run = ran.run;
    const int status = ran.status;
    std::string error;
    Clean& clean = c.clean[p];
    Row& row = clean.row;
    row.action = std::string(1, o.action);
    row.policy = policy_name(p);
    row.fault = "none";
    row.variant = o.variant;
    std::error_code ec;
    if (c.given && (status != 0 || !run.started)) {
        if (!ended_abnormally(status, row)) {
            row.end = "not started";
            row.verdict = Verdict::bad;
            row.detail = run.error;
        }
        fs::remove_all(folder, ec);
        fs::remove(trace, ec);
        return true;
    }
    if (status != 0 || !run.started) {
        err << "quorvex-campaign: the clean run did not run: "
            << (run.started ? "its process ended with status " + std::to_string(status) : run.error) << "\n";
        return false;
    }
    if (!c.given && run.end != o.clean_end) {
        err << "quorvex-campaign: the clean run (" << policy_name(p) << ") ended as " << ended_as(run.end) << ", not "
            << ended_as(o.clean_end) << ": " << run.last_words << "\n";
        return false;
    }
    if (!sha256_file(trace.string(), clean.trace_sha256, error)) {
        err << "quorvex-campaign: the clean run's trace: " << error << "\n";
        return false;
    }
    clean.commands = run.commands;
    clean.end = state_left(folder, o.image, run);
    row.command = "(clean run: " + std::to_string(clean.commands.size()) + " commands)";
    row.end = run_end_name(run.end);
    // It ends as itself, what it is judged on being what it lost; a
    // variant held to the folder as given ends as that one's.
    const RunFacts facts{folder.string(), o.image, run.end, run.transcript, run.accepted_loss, false, {}};
    const Judgement j = judge(c.reference, c.held_to_given ? c.given->clean.at(p).end : clean.end, facts);
    row.verdict = j.verdict;
    row.detail = j.detail;
    if (row.verdict == Verdict::unanswered)
        row.detail = "the table does not know \"" + run.last_words + "\"";
    if (c.given && row.verdict == Verdict::bad) {
        const ReproducerInputs r{o.quorvex, o.image, {}, run.script, run.transcript, end_state(folder, error),
                                 row, fs::path(o.folder), {}};
        row.folder = write_reproducer(o.out_dir, r, error);
    }
    if (p == Policy::careful)
        c.reference.careful = clean.end;
    fs::remove_all(folder, ec);
    fs::remove(trace, ec);
    return true;
}

// The clean runs of the folders `cs` (the folder as given, or its
// variants), at most `jobs` at once, each in a process and a copy of its
// folder of its own; then judged one after another in the order asked for,
// as a run's judgement may read the ones before it (its folder's careful
// end).  `tag` keeps their folders apart from another call's.
bool clean_runs(const std::vector<Context*>& cs, int jobs, const std::string& tag, std::ostream& err)
{
    std::vector<std::vector<CleanRan>> ran(cs.size());
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (folder, run)
    for (std::size_t f = 0; f < cs.size(); ++f)
        for (Policy p : clean_policies(cs[f]->options)) {
            const fs::path folder =
                cs[f]->scratch / (tag + "clean-" + std::to_string(f) + "-" + policy_name(p));
            ran[f].push_back({p, folder, folder.string() + ".trace", {}, 0});
            order.emplace_back(f, ran[f].size() - 1);
        }
    std::map<pid_t, std::pair<std::size_t, std::size_t>> running;
    std::size_t next = 0;
    while (next < order.size() || !running.empty()) {
        if (stop_signal) {
            stop_runs(running);
            return false;
        }
        if (next < order.size() && int(running.size()) < std::max(jobs, 1)) {
            const auto [f, r] = order[next++];
            const CampaignOptions& o = cs[f]->options;
            CleanRan& one = ran[f][r];
            std::string error;
            if (!copy_folder(o.folder, one.folder, error)) {
                err << "quorvex-campaign: " << error << "\n";
                stop_runs(running);
                return false;
            }
            RunRequest request = fault_free(o, one.policy);
            request.trace = one.trace.string();
            const fs::path outcome = outcome_folder(one.folder);
            const pid_t pid = start_child(one.folder, {}, o.wall_seconds, Group::own,
                                          [&] { leave_outcome(run_action(request), outcome); });
            if (pid < 0) {
                err << "quorvex-campaign: cannot start the clean run of " << o.folder << "\n";
                stop_runs(running);
                return false;
            }
            running[pid] = {f, r};
            continue;
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        // An orphan of a run (the campaign is their subreaper) is no clean run's.
        const auto which = pid < 0 ? running.end() : running.find(pid);
        if (which == running.end())
            continue;
        CleanRan& one = ran[which->second.first][which->second.second];
        running.erase(which);
        one.status = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
        one.run = take_outcome(outcome_folder(one.folder));
    }
    for (std::size_t f = 0; f < cs.size(); ++f)
        for (CleanRan& one : ran[f])
            if (!judge_clean_run(*cs[f], one, err))
                return false;
    return true;
}

// What the careful clean run of the folder as given does with its files,
// for its variants: the run made again in a process of its own with the
// folder and the image in memory, every name it opened noted.
bool files_seen(const Context& c, RunFilesSeen& seen, std::string& error)
{
    const CampaignOptions& o = c.options;
    seen.start = c.reference.start_files;
    seen.end = c.reference.careful.files;
    auto image = std::make_shared<DriveImage>();
    if (!load_image((fs::path(o.folder) / o.image).string(), *image, error))
        return false;
    const fs::path names = c.scratch / "files-seen", transcript = c.scratch / "files-seen.transcript";
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        alarm(unsigned(o.wall_seconds));
        if (chdir(o.folder.c_str()) != 0)
            _exit(99);
        RunHooks hooks;
        hooks.in_memory = true;
        hooks.image = image;
        const RunOutcome run = run_action(fault_free(o, Policy::careful), hooks);
        std::string read, ignored;
        for (const FolderOverlay::Opened& f : run.opened)
            if (!f.writing)
                read += f.name + "\n";
        _exit(write_whole_file(names.string(), read, ignored) &&
                      write_whole_file(transcript.string(), run.transcript, ignored)
                  ? 0
                  : 1);
    }
    if (pid > 0)
        setpgid(pid, pid);
    if (pid < 0 || wait_child(pid) != 0) {
        error = "the clean run of " + o.folder + " could not be made again in memory";
        return false;
    }
    std::istringstream lines(read_text(names));
    for (std::string line; std::getline(lines, line);)
        seen.read.push_back(line);
    seen.transcript = read_text(transcript);
    return true;
}

// The manifest's fields that the options and the bench folder decide.
bool start_manifest(const CampaignOptions& o, Manifest& m, std::string& error)
{
    m.version = project_version();
    m.revision = project_revision();
    m.action = o.action;
    m.clean_end = run_end_name(o.clean_end);
    for (Policy p : o.policies)
        m.policies.push_back(policy_name(p));
    for (const FaultKind* k : o.kinds)
        m.faults.push_back(k->name);
    m.commands = o.commands;
    m.every = o.every;
    m.folders = o.folders;
    m.pairs = o.pairs;
    m.sample = int(o.sample);
    m.seed = int(o.seed);
    m.shard = o.shard;
    m.shards = o.shards;
    m.wall_seconds = o.wall_seconds;
    m.virtual_hours = int(Rig::virtual_time_limit_us / (micros(3600) * us_per_s));
    return hash_bench_folder(o.folder, o.image, m, error);
}

// What an earlier, killed campaign into the same folder left: the rows of its
// journal that this campaign plans.  False (the reason in `error`) when the
// folder holds another campaign's output or a row this one does not plan.
bool journaled_rows(const fs::path& out_dir, const std::vector<Cell>& mine, const std::deque<Context>& contexts,
                    std::map<std::string, Row>& done, std::ostream& err, std::string& error)
{
    const fs::path path = out_dir / journal_name;
    std::vector<Row> rows;
    std::vector<int> damaged;
    parse_journal(read_text(path), rows, damaged);
    std::set<std::string> planned;
    for (const Cell& cell : mine)
        planned.insert(cell_row(contexts[cell.folder], cell).cell());
    std::string kept;
    for (const Row& r : rows) {
        if (!planned.count(r.cell())) {
            error = path.string() + ": a run this campaign does not plan (" + r.cell() + ")";
            return false;
        }
        if (done.emplace(r.cell(), r).second)
            kept += journal_line(r);
    }
    if (!damaged.empty())
        err << "quorvex-campaign: " << path.string() << ": " << damaged.size()
            << " damaged line(s) left out (the first is line " << damaged.front() << "): their runs are done again\n";
    // Only whole lines stay, so that the next row is not appended to a torn one.
    return write_whole_file(path.string(), kept, error);
}
}  // namespace

std::vector<Cell> plan_cells(const std::vector<int>& commands, const CampaignOptions& options)
{
    std::vector<const FaultKind*> kinds = options.kinds;
    if (kinds.empty())
        for (const FaultKind& f : fault_kinds())
            kinds.push_back(&f);
    std::vector<Cell> mine;
    std::size_t i = 0;
    for (std::size_t p = 0; p < options.policies.size() && p < commands.size(); ++p) {
        std::vector<int> ks = options.commands;
        // The step is held to at least 1, so the loop ends even when every is 0 or less. With 12
        // commands and every = 5, k takes 1, 6 and 11.
        if (ks.empty())
            for (int k = 1; k <= commands[p]; k += std::max(1, options.every))
                ks.push_back(k);
        for (int k : ks) {
            if (k < 1 || k > commands[p])
                continue;
            // The index i moves on for each cell, taken or not, and runs through across commands
            // and policies. With 3 shards, shard 2 takes the cells with index 1, 4, 7 and so on,
            // so shards with equal clean command counts share the grid without overlap.
            for (const FaultKind* f : kinds)
                if (int(i++ % std::size_t(options.shards)) == options.shard - 1)
                    mine.push_back({options.policies[p], k, f});
        }
    }
    return mine;
}

CampaignEnd run_campaign(const CampaignOptions& options, CampaignResults& results, Manifest& manifest, std::ostream& err)
{
    std::vector<Row> rows;
    std::string error;
    auto failed = [&](const std::string& why) {
        err << "quorvex-campaign: " << why << "\n";
        return CampaignEnd::failed;
    };
    if (!start_manifest(options, manifest, error))
        return failed(error);
    const StopSignals stop_signals;
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The folder as given first, then its variants: each with its own
    // options (the folder a variant's runs copy), clean runs and reference.
    std::deque<CampaignOptions> folder_options{options};
    std::deque<Context> contexts;
    contexts.push_back({folder_options.front(), make_scratch(options.scratch, error), {}, {}});
    Context& c = contexts.front();
    if (c.scratch.empty())
        return failed(error);
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{c.scratch};
    c.reference.start = read_drive_data((fs::path(options.folder) / options.image).string());
    if (!c.reference.start.opens)
        return failed(c.reference.start.error);
    c.reference.start_files = read_folder_files(options.folder, options.image);
    const char* stop_name = "SIGTERM";
    auto stopped = [&](const std::string& when) {
        if (stop_signal == SIGINT)
            stop_name = "SIGINT";
        err << (c.options.progress ? "\n" : "") << "quorvex-campaign: stopped by " << stop_name << " " << when << "\n";
        return CampaignEnd::stopped;
    };
    // A campaign resumed must be the one begun: its options and bench folder
    // are known before any run, its clean runs after them.
    const fs::path manifest_path = fs::path(options.out_dir) / manifest_name;
    std::error_code ec;
    std::optional<Manifest> earlier;
    auto resume_refusal = [&](const Manifest& before, const Manifest& now) -> std::string {
        std::string field = differing_field(before, now);
        if (field.empty() && (before.shard != now.shard || before.shards != now.shards))
            field = "shard";
        if (field.empty() || (field == "clean" && now.clean.empty()))
            return {};
        return "cannot resume the campaign in " + options.out_dir + ": its " + field + " is not this one's (" +
               manifest_path.string() + ")";
    };
    if (options.resume && fs::exists(manifest_path, ec)) {
        earlier.emplace();
        if (!parse_manifest(read_text(manifest_path), *earlier, error))
            return failed(manifest_path.string() + ": " + error);
        if (const std::string refusal = resume_refusal(*earlier, manifest); !refusal.empty())
            return failed(refusal);
    }
    if (!clean_runs({&c}, options.jobs, "", err))
        return stop_signal ? stopped("before the runs began") : CampaignEnd::failed;
    for (Policy p : options.policies) {
        const Clean& clean = c.clean.at(p);
        manifest.clean.push_back({policy_name(p), int(clean.commands.size()), clean.trace_sha256});
    }
    if (options.folders) {
        RunFilesSeen seen;
        if (!files_seen(c, seen, error))
            return failed(error);
        int n = 0;
        std::vector<Context*> variants;
        for (const FolderVariant& v : folder_variants(seen)) {
            const fs::path folder = c.scratch / ("variant-" + std::to_string(++n));
            if (!build_variant(v, options.folder, options.image, folder.string(), error))
                return failed(error);
            CampaignOptions& vo = folder_options.emplace_back(options);
            vo.folder = folder.string();
            vo.variant = v.name;
            vo.name_prompt = v.name_prompt;
            vo.name_typed = v.name_typed;
            Context& vc = contexts.emplace_back(Context{vo, c.scratch, {}, {}, &c, v.held_to_given});
            vc.reference.start = read_drive_data((folder / options.image).string());
            vc.reference.start_files = read_folder_files(vo.folder, options.image);
            variants.push_back(&vc);
        }
        if (!clean_runs(variants, options.jobs, "variant-", err))
            return stop_signal ? stopped("before the runs began") : CampaignEnd::failed;
        // Their clean runs are judged as they ended; a fault's failure by its rerun.
        for (Context* vc : variants)
            vc->reference.rerun_every_failure = true;
    }
    // Every folder's cells in turn, the shard's share taken over them all.
    std::vector<Cell> mine;
    std::size_t planned = 0;
    for (std::size_t f = 0; f < contexts.size(); ++f) {
        const Context& fc = contexts[f];
        std::vector<int> counts;
        bool whole = true;
        for (Policy p : options.policies) {
            whole &= !fc.clean.at(p).trace_sha256.empty();
            counts.push_back(int(fc.clean.at(p).commands.size()));
        }
        // A variant whose clean run did not run has no commands to fault.
        if (!whole || (f > 0 && fc.clean.at(Policy::careful).trace_sha256.empty()))
            continue;
        CampaignOptions all = options;
        all.shard = all.shards = 1;
        for (Cell cell : plan_cells(counts, all)) {
            cell.folder = f;
            if (int(planned++ % std::size_t(options.shards)) == options.shard - 1)
                mine.push_back(cell);
        }
    }
    manifest.runs = int(mine.size());
    if (options.shard == 1)
        for (const Context& fc : contexts)
            for (Policy p : options.policies)
                rows.push_back(fc.clean.at(p).row);

    const fs::path out_dir = options.out_dir;
    fs::create_directories(out_dir, ec);
    std::map<std::string, Row> done_before;
    if (earlier) {
        if (const std::string refusal = resume_refusal(*earlier, manifest); !refusal.empty())
            return failed(refusal);
        if (earlier->finished()) {
            // Finished before: its rows are its CSV's, as that was written.
            const fs::path csv = out_dir / "campaign.csv";
            const std::string text = read_text(csv);
            std::vector<Row> got;
            if (sha256_hex(text) != earlier->csv_sha256 || !parse_csv(text, csv.string(), got, error))
                return failed(csv.string() + ": not the CSV its manifest names (csv); run the campaign again without --resume");
            results.tally = tally_of(got);
            results.rows = std::move(got);
            return CampaignEnd::done;
        }
        if (!journaled_rows(out_dir, mine, contexts, done_before, err, error))
            return failed(error);
    } else {
        // The bad runs' folders of a campaign before this one are not this
        // one's findings: a reader of the folder would take them for them.
        fs::remove_all(out_dir / "bad", ec);
    }
    if (!write_whole_file(manifest_path.string(), manifest_text(manifest), error))
        return failed(error);
    std::optional<JournalFile> journal = JournalFile::open((out_dir / journal_name).string(), done_before.empty(), error);
    if (!journal)
        return failed(error);

    int bad = 0;
    std::size_t done = 0;
    std::vector<Row> singles_found;
    enum class Pass { ran, stopped_by_signal, cannot_go_on, cannot_copy };
    // The runs of `cells` (`tag` keeps their files apart from another
    // pass's), each row handed to `found` with its cell's index, as
    // `journaled` has it or as its run ends.
    auto run_cells = [&](const PassCells& cells, const std::string& tag,
                         const std::function<void(std::size_t, Row&&)>& found) {
        std::vector<bool> to_run(cells.size, true);
        std::size_t done_here = 0;
        for (std::size_t i = 0; !done_before.empty() && i < cells.size; ++i) {
            const Cell cell = cells.at(i);
            const auto journaled = done_before.find(cell_row(contexts[cell.folder], cell).cell());
            if (journaled != done_before.end()) {
                to_run[i] = false;
                ++done_here;
                bad += journaled->second.verdict == Verdict::bad;
                found(i, Row(journaled->second));
            }
        }
        done += done_here;
        std::map<pid_t, std::size_t> running;
        std::size_t next = 0;
        bool copy_failed = false;
        Progress progress(err, options.progress, options.progress_every_s, cells.size, done_here);
        const auto folder_of = [&](std::size_t i) { return c.scratch / (tag + "cell-" + std::to_string(i)); };
        const auto row_file_of = [&](std::size_t i) { return c.scratch / (tag + "row-" + std::to_string(i)); };
        // Cell i's process ended with `status` (a wait status): its row.
        // `handed_up`: the row a forked cell sent with its report; empty:
        // none, and a fresh cell's is in its row file.
        auto take = [&](std::size_t i, int status, const std::string& handed_up) {
            const fs::path folder = folder_of(i);
            const fs::path row_file = row_file_of(i);
            if (WIFEXITED(status) && WEXITSTATUS(status) == copy_failed_status)
                copy_failed = true;
            std::vector<Row> got;
            std::string why;
            Row row;
            const bool given = WIFEXITED(status) && (handed_up.empty() ? read_csv(row_file.string(), got, why)
                                                                       : parse_csv(handed_up, "a cell's row", got, why));
            if (given && got.size() == 1) {
                row = std::move(got[0]);
                if (handed_up.empty())
                    fs::remove(row_file, ec);
            } else {
                // The process ended before it cleared its folders away.
                for (const fs::path& f : {folder, killed_folder_of(folder), rerun_folder_of(folder), outcome_folder(folder),
                                          outcome_folder(rerun_folder_of(folder)), killed_transcript_of(folder)})
                    fs::remove_all(f, ec);
                const Cell cell = cells.at(i);
                row = cell_row(contexts[cell.folder], cell);
                ended_abnormally(WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status), row);
            }
            if (copy_failed)
                return true;
            if (!journal->append(row, why)) {
                err << "quorvex-campaign: " << why << "\n";
                return false;
            }
            bad += row.verdict == Verdict::bad;
            ++done_here;
            ++done;
            found(i, std::move(row));
            progress.update(done_here, bad);
            return true;
        };
        auto reap = [&] {
            int status = 0;
            // An orphan of a run (the campaign is their subreaper) is no cell's.
            const pid_t pid = wait(&status);
            const auto cell = pid < 0 ? running.end() : running.find(pid);
            if (stop_signal || cell == running.end())
                return true;
            const std::size_t i = cell->second;
            running.erase(cell);
            return take(i, status, {});
        };
        bool journal_failed = false;
        // Forked, one folder after another: each folder's workers replay its
        // own clean runs.
        for (std::size_t f = 0; !options.fresh && f < contexts.size() && !stop_signal && !journal_failed && !copy_failed;
             ++f) {
            const Context& fc = contexts[f];
            const CampaignOptions& fo = fc.options;
            std::vector<ForkedCell> forked = cells.forked(f, to_run);
            if (forked.empty())
                continue;
            ForkedPlan plan;
            plan.folder = fo.folder;
            plan.run = fault_free(fo, Policy::careful);
            plan.jobs = fo.jobs;
            plan.wall_seconds = fo.wall_seconds;
            auto image = std::make_shared<DriveImage>();
            if (!load_image((fs::path(fo.folder) / fo.image).string(), *image, error)) {
                err << "quorvex-campaign: " << error << "\n";
                return Pass::cannot_go_on;
            }
            plan.start = image;
            plan.pristine = [&](const std::string& message) { run_apart_message(fo, message); };
            // A cell reads its own folder's context and the folder as given's,
            // and its own cell; the other variants' drives and files, the other
            // operators' clean runs' ends (a worker's cells are of one
            // operator), the rows of the runs before (the campaign's process
            // keeps them) and the other workers' cells are of no use to it.
            plan.let_go = [&contexts, &rows, &singles_found, &done_before, &cells, &forked,
                           f](const std::vector<ForkedCell>& own) {
                for (std::size_t other = 1; other < contexts.size(); ++other)
                    if (other != f) {
                        contexts[other].reference = Reference{};
                        contexts[other].clean.clear();
                    }
                for (const std::size_t x : {std::size_t(0), f})
                    for (auto& [policy, clean] : contexts[x].clean)
                        if (!own.empty() && policy != own.front().policy)
                            clean.end = EndState{};
                std::vector<Row>().swap(rows);
                std::vector<Row>().swap(singles_found);
                done_before.clear();
                if (cells.keep_only)
                    cells.keep_only(own);
                std::vector<ForkedCell>().swap(forked);
            };
            plan.seconds = [&](const ForkedCell& first) {
                std::vector<ForkedCell> seconds;
                for (std::size_t i = first.index; i < first.index + first.seconds; ++i)
                    seconds.push_back(forked_cell(fc, i, cells.at(i)));
                return seconds;
            };
            const auto finish = [&](const ForkedCell& cell, ForkedRun& run) {
                in_forked_cell = true;
                return run_cell(fc, cells.at(cell.index), folder_of(cell.index), row_file_of(cell.index), &run);
            };
            const ForkedEnd end = run_forked(
                plan, forked, finish,
                [&](std::size_t i, int status, const std::string& row) { return take(i, status, row) && !copy_failed; },
                stop_signal);
            journal_failed = end == ForkedEnd::failed && !copy_failed;
        }
        if (!options.fresh)
            next = cells.size;
        while (!stop_signal && !journal_failed && ((next < cells.size && !copy_failed) || !running.empty())) {
            while (next < cells.size && !to_run[next])
                ++next;
            if (next < cells.size && int(running.size()) < options.jobs && !copy_failed) {
                const fs::path folder = folder_of(next);
                const fs::path row_file = row_file_of(next);
                const Cell cell = cells.at(next);
                const Context& fc = contexts[cell.folder];
                // Each of a cell's runs (at most three) has its own wall bound.
                const pid_t pid = start_child(folder, fc.options.folder, 3 * options.wall_seconds + 10, Group::own,
                                              [&] { run_cell(fc, cell, folder, row_file); });
                running[pid] = next++;
                continue;
            }
            if (!running.empty())
                journal_failed = !reap();
        }
        if (stop_signal || journal_failed) {
            stop_runs(running);
            return stop_signal ? Pass::stopped_by_signal : Pass::cannot_go_on;
        }
        progress.finish(done_here, bad);
        return copy_failed ? Pass::cannot_copy : Pass::ran;
    };
    // A folder's careful reruns end well or not as its own careful clean run did.
    for (std::size_t f = 0; !options.fresh && f < contexts.size(); ++f) {
        contexts[f].known_reruns = contexts[f].scratch / ("known-reruns-" + std::to_string(f));
        fs::create_directories(contexts[f].known_reruns, ec);
    }
    PassCells singles;
    singles.size = mine.size();
    std::map<std::size_t, Cell> kept;  // a worker's own, once it let go of `mine`
    singles.at = [&](std::size_t i) { return mine.empty() ? kept.at(i) : mine[i]; };
    singles.forked = [&](std::size_t f, const std::vector<bool>& to_run) {
        std::vector<ForkedCell> forked;
        for (std::size_t i = 0; i < mine.size(); ++i)
            if (to_run[i] && mine[i].folder == f)
                forked.push_back(forked_cell(contexts[f], i, mine[i]));
        return forked;
    };
    singles.keep_only = [&](const std::vector<ForkedCell>& own) {
        for (const ForkedCell& cell : own)
            kept.emplace(cell.index, mine[cell.index]);
        std::vector<Cell>().swap(mine);
    };
    singles_found.assign(mine.size(), Row{});
    Pass pass = run_cells(singles, "", [&](std::size_t i, Row&& row) { singles_found[i] = std::move(row); });
    std::size_t total = mine.size();
    if (pass == Pass::ran && options.pairs) {
        std::vector<const FaultKind*> kinds = options.kinds;
        if (kinds.empty())
            for (const FaultKind& f : fault_kinds())
                kinds.push_back(&f);
        const PairPlan plan(
            mine,
            [&](std::size_t i) {
                return parse_window_text(read_text(window_file_of(c.scratch / ("row-" + std::to_string(i)))));
            },
            kinds, options.sample, options.seed);
        total += plan.size();
        manifest.runs = int(total);
        // The CSV written as the rows come, in the campaign's order: the
        // clean runs' and the single faults' rows sorted, each first fault's
        // pairs after its own.
        std::unique_ptr<OrderedCsv> csv =
            OrderedCsv::open((out_dir / "campaign.csv").string(), plan.size() > 0, options.keep_every_row, error);
        if (!csv)
            return failed(error);
        std::vector<std::pair<Row*, std::size_t>> sorted;  // a row, and its single's index (npos: a clean run's)
        for (Row& r : rows)
            sorted.push_back({&r, std::string::npos});
        for (std::size_t i = 0; i < singles_found.size(); ++i)
            sorted.push_back({&singles_found[i], i});
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return row_before(*a.first, *b.first); });
        std::vector<std::size_t> group_place(plan.groups().size());
        std::vector<std::size_t> group_of_single(mine.size(), std::string::npos);
        for (std::size_t g = 0; g < plan.groups().size(); ++g)
            group_of_single[plan.groups()[g].single] = g;
        std::size_t place = 0;
        for (const auto& [row, single] : sorted) {
            csv->put(place++, std::move(*row));
            if (single != std::string::npos && group_of_single[single] != std::string::npos) {
                group_place[group_of_single[single]] = place;
                place += plan.groups()[group_of_single[single]].count;
            }
        }
        std::vector<Row>().swap(rows);
        std::vector<Row>().swap(singles_found);
        // Each fork of a pair's runs (its worker, its first fault's run, its
        // own) copies this process's page tables: what the singles' pass
        // freed goes back to the kernel before they start.
        malloc_trim(0);
        PassCells pairs;
        pairs.size = plan.size();
        pairs.at = [&](std::size_t i) { return plan.at(i); };
        pairs.forked = [&](std::size_t f, const std::vector<bool>&) {
            std::vector<ForkedCell> forked;
            for (const PairGroup& g : plan.groups())
                if (mine[g.single].folder == f) {
                    ForkedCell first = forked_cell(contexts[f], g.first, mine[g.single]);
                    first.seconds = g.count;
                    forked.push_back(first);
                }
            return forked;
        };
        pass = run_cells(pairs, "pair-", [&](std::size_t i, Row&& row) {
            const std::size_t g = plan.group_of(i);
            csv->put(group_place[g] + plan.place_in_group(i), std::move(row));
        });
        if (pass == Pass::ran && !csv->commit(results.rows, results.tally, results.csv_sha256, error))
            return failed(error);
    }
    switch (pass) {
    case Pass::ran: break;
    case Pass::cannot_copy: return failed("cannot copy " + options.folder + " to " + c.scratch.string());
    case Pass::cannot_go_on: return CampaignEnd::failed;
    case Pass::stopped_by_signal:
        return stopped("after " + std::to_string(done) + " of " + std::to_string(total) +
                       " runs; --resume finishes the campaign");
    }
    if (!options.pairs) {
        rows.insert(rows.end(), std::make_move_iterator(singles_found.begin()), std::make_move_iterator(singles_found.end()));
        sort_rows(rows);
        results.tally = tally_of(rows);
        results.rows = std::move(rows);
    }
    return CampaignEnd::done;
}

int stop_signal_seen() { return stop_signal; }

}  // namespace bench::campaign
