/*
 * Runs the action once per policy without a fault, then once for each planned cell, and turns each
 * run into a Row. run_campaign makes a scratch folder, reads the starting drive data, lets
 * clean_runs fill Context and plans the cells from the clean command counts. It then keeps up to
 * options.jobs cell processes going. They inherit Context through fork, so the clean results must
 * be complete before the first cell starts. Results come back through files and exit statuses: a
 * clean run leaves .campaign- files in its folder, a cell a CSV file of one row.
 */
#include "bench/campaign/campaign.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "bench/campaign/reproducer.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string. clean_runs relies on this when a run's
// process died before it wrote .campaign-end.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Scratch space for the runs' folders: memory where the machine has it.
fs::path make_scratch(std::string& error)
{
    std::error_code ec;
    fs::path base = "/dev/shm";
    if (!fs::is_directory(base, ec) || access(base.c_str(), W_OK) != 0)
        base = fs::temp_directory_path(ec);
    std::string pattern = (base / "quorvex-campaign.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the folder it
    // made. The empty path returned on failure is what run_campaign tests for.
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a scratch folder in " + base.string();
        return {};
    }
    return pattern;
}

// What a run's process leaves in its folder for the campaign.
void leave_outcome(const RunOutcome& o)
{
    std::string commands;
    for (const CommandSeen& c : o.commands)
        commands += std::string(c.reads ? "R" : "-") + "\t" + c.name + "\t" + c.step + "\n";
    std::string error;
    // The names are relative, so this must be called in the run's own folder, where start_child
    // has moved the process.
    write_whole_file(".campaign-commands", commands, error);
    write_whole_file(".campaign-end", o.started ? o.end : "not started: " + o.error, error);
    write_whole_file(".campaign-transcript", o.transcript, error);
    write_whole_file(".campaign-accepted", o.accepted_loss ? "1" : "0", error);
}

// A cell's process ends with this status when it could not make its folder.
constexpr int copy_failed_status = 98;

// Runs `work` in a child process in `folder`, made there first as a copy of
// `copy_from` when that is given (so that the copies are made in parallel,
// not one after another by the campaign).
template <typename Work>
pid_t start_child(const fs::path& folder, const fs::path& copy_from, int wall_seconds, Work work)
{
    // The parent returns here with the child's pid. The child ends in _exit instead of returning,
    // because unwinding into run_campaign would run its Cleanup and delete the scratch folder
    // under the other runs.
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Set before the copy, so the time spent copying counts towards the bound. The default action
    // of SIGALRM ends the process, and reap reads that signal as the wall bound.
    alarm(unsigned(wall_seconds));
    std::string error;
    if (!copy_from.empty() && !copy_folder(copy_from, folder, error))
        _exit(copy_failed_status);
    // The copy has to come first: it creates the folder, and a relative copy_from still means the
    // campaign's own directory at that point.
    if (chdir(folder.c_str()) != 0)
        _exit(99);
    work();
    _exit(0);
}

int wait_child(pid_t pid)
{
    // An exit gives its status and a signal its negated number, so 0 means a normal exit with
    // status 0, and a process ended by signal 14 yields -14.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// What the run without a fault gave under one policy. Command k sits at index k - 1 of commands;
// end is what judge holds a cell's successful run against.
struct Clean {
    Row row;
    std::vector<CommandSeen> commands;
    DriveData end;
};

// Keeps the options by reference, so they must outlive it. Cells look their policy up in clean
// with at(), which throws if clean_runs has not filled that entry.
struct Context {
    const CampaignOptions& options;
    fs::path scratch;
    DriveData start;
    std::map<Policy, Clean> clean;
};

std::string step_of(const Clean& clean, int k)
{
    return k >= 1 && std::size_t(k) <= clean.commands.size() ? clean.commands[std::size_t(k) - 1].step : "";
}

// The cell's FAULT notation: a kind on reads is armed at the first read of
// the clean run at or after command k, counted among its reads.
std::string cell_notation(const Clean& clean, const Cell& cell)
{
    // Starts at 1 because reads are counted from 1, then adds the reads among commands 1 to k - 1.
    // If the clean run read at commands 2, 3 and 5, k = 4 gives 1 + 2 = 3, and the third read is
    // command 5.
    int first_read = 1;
    for (std::size_t i = 0; i + 1 < std::size_t(cell.k) && i < clean.commands.size(); ++i)
        first_read += clean.commands[i].reads;
    return notation(*cell.kind, cell.k, first_read);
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
    return row;
}

// In a cell's process: the run (two for a kill), its verdict, its row in
// `row_file`, and a reproducer when it is bad; once the row is written the
// cell clears its folders away itself, leaving the campaign's own process,
// which starts every cell, only the row to read.
void run_cell(const Context& c, const Cell& cell, const fs::path& folder, const fs::path& row_file)
{
    const CampaignOptions& o = c.options;
    Row row = cell_row(c, cell);
    // The request must take its notation before row.notation is replaced by words for the reader
    // below. For a kill the notation is empty, so neither the killed run nor the rerun has a fault
    // armed.
    RunRequest request{o.image, o.action, cell.policy, row.notation, 0};
    std::string error;
    fs::path killed_folder;
    if (cell.kind->kill) {
        request.kill_at = cell.k;
        // The killed run needs a process of its own, since run_action ends the whole process when
        // command k arrives, and this one must live on to rerun and judge.
        const pid_t pid = fork();
        if (pid == 0) {
            run_action(request);
            _exit(0);
        }
        wait_child(pid);
        killed_folder = folder.string() + ".killed";
        // Copied before the rerun changes the folder, because the reproducer of a kill starts from
        // the state the kill left, not from the bench folder.
        copy_folder(folder, killed_folder, error);
        request.kill_at = 0;
        row.notation = "killed at command " + std::to_string(cell.k);
    }
    const RunOutcome run = run_action(request);
    row.end = run.started ? run.end : "not started";
    RunFacts facts{".", o.image, row.end, run.transcript, run.accepted_loss, cell.kind->corrupt_every_read};
    const Judgement j = run.started ? judge(c.start, c.clean.at(cell.policy).end, facts) : Judgement{Verdict::bad, run.error};
    row.verdict = j.verdict;
    row.detail = j.detail;
    if (row.verdict == Verdict::unanswered)
        row.detail = "the table does not know \"" + run.last_words + "\"";
    if (row.verdict == Verdict::bad) {
        const ReproducerInputs r{o.quorvex,
                                 o.image,
                                 request.fault,
                                 run.script,
                                 run.transcript,
                                 row,
                                 cell.kind->kill ? killed_folder : fs::path(o.folder)};
        row.folder = write_reproducer(o.out_dir, r, error);
    }
    // The folders go only once the row is written. If that fails they stay, and reap, finding no
    // row, removes them.
    if (write_csv(row_file.string(), {row}, error)) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!killed_folder.empty())
            fs::remove_all(killed_folder, ec);
    }
}

// Takes the policies one after another and rebuilds each result from the files its process left. A
// false return stops the campaign, since cells can be neither planned nor judged without the clean
// run.
bool clean_runs(Context& c, std::ostream& err)
{
    const CampaignOptions& o = c.options;
    for (Policy p : o.policies) {
        const fs::path folder = c.scratch / (std::string("clean-") + policy_name(p));
        std::string error;
        if (!copy_folder(o.folder, folder, error)) {
            err << "quorvex-campaign: " << error << "\n";
            return false;
        }
        const pid_t pid = start_child(folder, {}, o.wall_seconds, [&] {
            leave_outcome(run_action(RunRequest{o.image, o.action, p, "", 0}));
        });
        const int status = wait_child(pid);
        const std::string end = read_text(folder / ".campaign-end");
        if (status != 0 || end.rfind("not started", 0) == 0) {
            err << "quorvex-campaign: the clean run did not run: "
                << (end.empty() ? "its process ended with status " + std::to_string(status) : end) << "\n";
            return false;
        }
        Clean& clean = c.clean[p];
        std::istringstream lines(read_text(folder / ".campaign-commands"));
        for (std::string line; std::getline(lines, line);) {
            // READS TAB NAME TAB STEP; the step may hold tabs of its own.
            const bool reads = line.rfind("R\t", 0) == 0;
            // Drops the flag and its tab, then splits at the first remaining tab only: R, tab,
            // READ, tab, "a", tab, "b" gives the name READ and a step that keeps the tab between a
            // and b.
            line = line.size() > 2 ? line.substr(2) : "";
            const auto tab = line.find('\t');
            clean.commands.push_back(
                {line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1), reads});
        }
        clean.end = read_drive_data((folder / o.image).string());
        Row& row = clean.row;
        row.action = std::string(1, o.action);
        row.policy = policy_name(p);
        row.fault = "none";
        row.command = "(clean run: " + std::to_string(clean.commands.size()) + " commands)";
        row.end = end;
        RunFacts facts{folder.string(), o.image, end, read_text(folder / ".campaign-transcript"),
                       read_text(folder / ".campaign-accepted") == "1", false};
        // The clean run is judged against its own end, so the comparison of images cannot fail
        // here; the checks for lost data and for how the run ended still apply.
        const Judgement j = judge(c.start, clean.end, facts);
        row.verdict = j.verdict;
        row.detail = j.detail;
        fs::remove_all(folder);
    }
    return true;
}

void draw_progress(std::ostream& err, std::size_t done, std::size_t total, int bad)
{
    constexpr int width = 40;
    // Integer division rounds down, so 7 of 30 runs fill 280 / 30 = 9 places and the bar is full
    // only at the end. With no runs at all it is drawn full, which avoids a division by zero.
    const int filled = total ? int(done * width / total) : width;
    err << "\rquorvex-campaign: [" << std::string(std::size_t(filled), '#') << std::string(std::size_t(width - filled), '.')
        << "] " << done << "/" << total << " runs, " << bad << " bad" << std::flush;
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

bool run_campaign(const CampaignOptions& options, std::vector<Row>& rows, std::ostream& err)
{
    std::string error;
    Context c{options, make_scratch(error), {}, {}};
    if (c.scratch.empty()) {
        err << "quorvex-campaign: " << error << "\n";
        return false;
    }
    struct Cleanup {
        fs::path dir;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{c.scratch};
    c.start = read_drive_data((fs::path(options.folder) / options.image).string());
    if (!c.start.opens) {
        err << "quorvex-campaign: " << c.start.error << "\n";
        return false;
    }
    if (!clean_runs(c, err))
        return false;
    std::vector<int> counts;
    for (Policy p : options.policies)
        counts.push_back(int(c.clean.at(p).commands.size()));
    const std::vector<Cell> mine = plan_cells(counts, options);
    // Each shard makes the clean runs for itself, but only the first reports them, so the joined
    // results hold those rows once.
    if (options.shard == 1)
        for (Policy p : options.policies)
            rows.push_back(c.clean.at(p).row);

    // Filled by cell index, so the rows keep the planned order whatever order the processes end
    // in.
    std::vector<Row> found(mine.size());
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, done = 0;
    int bad = 0;
    bool copy_failed = false;
    auto reap = [&] {
        int status = 0;
        // Takes whichever child ends first, and the map leads from its pid back to its cell.
        // clean_runs has already waited for its own children, so they do not turn up here.
        const pid_t pid = wait(&status);
        if (pid < 0)
            return;
        const std::size_t i = running.at(pid);
        running.erase(pid);
        const fs::path folder = c.scratch / ("cell-" + std::to_string(i));
        const fs::path row_file = c.scratch / ("row-" + std::to_string(i));
        if (WIFEXITED(status) && WEXITSTATUS(status) == copy_failed_status)
            copy_failed = true;
        std::vector<Row> got;
        std::string why;
        if (WIFEXITED(status) && read_csv(row_file.string(), got, why) && got.size() == 1) {
            found[i] = got[0];
            std::error_code ec;
            fs::remove(row_file, ec);
        } else {
            // The process ended before it cleared its folders away.
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::remove_all(folder.string() + ".killed", ec);
            // The child's own row is lost, so the part known before the run is built again here. r
            // refers into found, and the lines below complete the stored row.
            Row& r = found[i] = cell_row(c, mine[i]);
            const bool alarm_rang = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
            r.end = alarm_rang ? "wall bound" : "crashed";
            r.verdict = Verdict::bad;
            r.detail = alarm_rang ? "did not end within its bound (wall bound)"
                                  : "the run's process ended with " + std::string(WIFSIGNALED(status) ? "signal " : "status ") +
                                        std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
        }
        bad += found[i].verdict == Verdict::bad;
        ++done;
        if (options.progress)
            draw_progress(err, done, mine.size(), bad);
    };
    if (options.progress)
        draw_progress(err, 0, mine.size(), 0);
    // Fills the free places first and waits only when there are none or no cell is left. After a
    // failed copy nothing new starts, but the running cells are still waited for before Cleanup
    // removes the folder they work in.
    while ((next < mine.size() && !copy_failed) || !running.empty()) {
        if (next < mine.size() && int(running.size()) < options.jobs && !copy_failed) {
            const fs::path folder = c.scratch / ("cell-" + std::to_string(next));
            const fs::path row_file = c.scratch / ("row-" + std::to_string(next));
            const Cell cell = mine[next];
            const pid_t pid = start_child(folder, options.folder, options.wall_seconds,
                                          [&] { run_cell(c, cell, folder, row_file); });
            running[pid] = next++;
            continue;
        }
        reap();
    }
    if (options.progress)
        err << "\n";
    if (copy_failed) {
        err << "quorvex-campaign: cannot copy " << options.folder << " to " << c.scratch.string() << "\n";
        return false;
    }
    rows.insert(rows.end(), found.begin(), found.end());
    return true;
}

}  // namespace bench::campaign
