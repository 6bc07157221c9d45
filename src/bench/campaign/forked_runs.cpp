#include "bench/campaign/forked_runs.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "bench/campaign/reproducer.h"

namespace bench::campaign {

namespace {

// A worker's status when it could not start its replay, and a cell's when
// its worker's replay ended before the cell's command.
constexpr int worker_failed_status = 96;
constexpr int not_reached_status = 97;

// What a worker tells the campaign of each cell: its index, how its
// process ended, then the row it made.  One message each, on a socket that
// keeps every message whole whoever sends it.
struct Report {
    std::uint64_t index = 0;
    std::int64_t status = 0;
};
constexpr std::size_t report_room = 1 << 16;  // a row's room, rows a few hundred bytes long

// The worker's line to its helper (a datagram each way); -1 outside workers.
int helper_socket = -1;
// In a cell's process: where its row goes, to the process it was forked
// from; -1 outside cells.
int row_pipe = -1;

// A cell's row handed up, and its process ended.
[[noreturn]] void end_cell(const std::string& row)
{
    for (std::size_t done = 0; done < row.size();) {
        const ssize_t n = write(row_pipe, row.data() + done, row.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(worker_failed_status);
        done += std::size_t(n);
    }
    _exit(0);
}

pid_t wait_for(pid_t pid, int& status)
{
    pid_t got;
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

// The helper: forks a process for each message and answers its status.
[[noreturn]] void serve_pristine(int socket, const std::function<void(const std::string&)>& pristine)
{
    std::string message(1 << 16, '\0');
    for (;;) {
        const ssize_t n = recv(socket, message.data(), message.size(), 0);
        if (n <= 0)
            _exit(0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(socket);
            pristine(message.substr(0, std::size_t(n)));
            _exit(0);
        }
        int status = W_EXITCODE(worker_failed_status, 0);
        if (pid > 0)
            wait_for(pid, status);
        if (send(socket, &status, sizeof status, 0) != ssize_t(sizeof status))
            _exit(0);
    }
}

// A fault armed at the selection its command follows (a second fault ahead
// of the first).  Every kind's first hit is at that selection or after it
// (its command, or the first read from it on): its count starts here.
void arm_here(Fault fault, Rig& rig, bool ahead)
{
    fault.nth = 1;
    if (ahead)
        rig.drive()->arm_fault_ahead(fault);
    else
        rig.drive()->arm_fault(fault);
}

// A cell's process, just forked at its command's selection: its fault
// armed from here on, or the kill; the run's end made into its row.
void become_cell(const ForkedCell& cell, Rig& rig, const std::function<RunOutcome(const ProgramEnd&)>& outcome,
                 const FinishCell& finish, const ForkedPlan& plan)
{
    alarm(unsigned(plan.wall_seconds));
    if (cell.second_selection ? cell.second_kill : cell.kill) {
        // Killed as the command reaches the drive: nothing of it has
        // happened there yet, and what the program's files had not handed
        // on is lost.
        rig.files()->abandon_open_files();
        ForkedRun run{outcome(ProgramEnd{}), rig};
        end_cell(finish(cell, run));
    }
    arm_here(cell.second_selection ? cell.second_fault : cell.fault, rig, cell.second_selection != 0);
    rig.set_end_hook([&cell, &rig, &outcome, &finish](const ProgramEnd& end) {
        ForkedRun run{outcome(end), rig};
        end_cell(finish(cell, run));
    });
}

// A worker: the clean run replayed in memory, its cells (by k) forked off
// as their commands come, one at a time.
[[noreturn]] void work(const ForkedPlan& plan, Policy policy, const std::vector<const ForkedCell*>& dealt,
                       const FinishCell& finish, int report_fd)
{
    // What the campaign freed before it forked this worker, or the worker
    // lets go of now (the plan's cells, its own copied first), goes back to
    // the system: each cell's fork copies, and its end frees, one page-table
    // entry for every page this process holds.
    std::vector<ForkedCell> own;
    own.reserve(dealt.size());
    for (const ForkedCell* cell : dealt)
        own.push_back(*cell);
    std::vector<const ForkedCell*> cells;
    cells.reserve(own.size());
    for (const ForkedCell& cell : own)
        cells.push_back(&cell);
    if (plan.let_go)
        plan.let_go(own);
    malloc_trim(0);
    int pair[2];
    if (chdir(plan.folder.c_str()) != 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        _exit(worker_failed_status);
    const pid_t helper = fork();
    if (helper == 0) {
        close(pair[0]);
        close(report_fd);
        serve_pristine(pair[1], plan.pristine);
    }
    close(pair[1]);
    helper_socket = pair[0];
    std::size_t next = 0;
    auto report = [&](const ForkedCell& cell, int status, const std::string& row = {}) {
        const Report r{cell.index, status};
        std::string message(reinterpret_cast<const char*>(&r), sizeof r);
        if (sizeof r + row.size() <= report_room)
            message += row;
        if (send(report_fd, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size()))
            _exit(worker_failed_status);
    };
    RunHooks hooks;
    hooks.in_memory = true;
    hooks.image = plan.start;
    bool in_cell = false;  // this process is a cell's: its selections are its own
    // In the run of a first fault: the cells of its second faults, by their
    // selection, and the next to fork.
    std::vector<ForkedCell> seconds;
    std::size_t next_second = 0;
    const auto fork_cell = [&](const ForkedCell& cell, Rig& rig,
                               const std::function<RunOutcome(const ProgramEnd&)>& outcome) {
        int row[2];
        if (pipe2(row, O_CLOEXEC) != 0) {
            report(cell, W_EXITCODE(worker_failed_status, 0));
            return false;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            in_cell = true;
            close(report_fd);
            close(row[0]);
            row_pipe = row[1];
            become_cell(cell, rig, outcome, finish, plan);
            return true;  // the cell's run goes on from its fault
        }
        close(row[1]);
        // Read to its end before the wait: a row longer than the pipe holds
        // would otherwise keep the cell from ending.
        std::string made;
        char chunk[4096];
        for (ssize_t n; (n = read(row[0], chunk, sizeof chunk)) != 0;)
            if (n > 0)
                made.append(chunk, std::size_t(n));
            else if (errno != EINTR)
                break;
        close(row[0]);
        int status = W_EXITCODE(worker_failed_status, 0);
        if (pid > 0)
            wait_for(pid, status);
        report(cell, status, made);
        return false;
    };
    // The run of a first fault, just forked: that fault armed; at its end
    // (every second fault forked, or the run over before some came) the
    // cells not forked are reported not reached.
    const auto become_first = [&](const ForkedCell& first, Rig& rig) {
        seconds = plan.seconds(first);
        std::stable_sort(seconds.begin(), seconds.end(), [](const ForkedCell& a, const ForkedCell& b) {
            return a.second_selection < b.second_selection;
        });
        arm_here(first.fault, rig, false);
        rig.set_end_hook([&](const ProgramEnd&) {
            for (; next_second < seconds.size(); ++next_second)
                report(seconds[next_second], W_EXITCODE(not_reached_status, 0));
            _exit(0);
        });
    };
    bool first_run = false;  // this process is a first fault's run
    hooks.before_selection = [&](int k, Rig& rig, const std::function<RunOutcome(const ProgramEnd&)>& outcome) {
        if (first_run) {
            while (!in_cell && next_second < seconds.size() && seconds[next_second].second_selection == k)
                if (fork_cell(seconds[next_second++], rig, outcome))
                    return;
            if (!in_cell && next_second == seconds.size())
                rig.stop(BenchExit::ok, "every second fault of the run forked");
            return;
        }
        while (!in_cell && next < cells.size() && cells[next]->k == k) {
            const ForkedCell& cell = *cells[next++];
            if (!cell.seconds) {
                if (fork_cell(cell, rig, outcome))
                    return;
                continue;
            }
            const pid_t pid = fork();
            if (pid == 0) {
                first_run = true;
                become_first(cell, rig);
                return;
            }
            // Its cells are reported by it, or, should it end before, as
            // this worker's when it ends.
            int status = 0;
            if (pid > 0)
                wait_for(pid, status);
        }
        if (!in_cell && next == cells.size())
            rig.stop(BenchExit::ok, "every cell of the worker forked");
    };
    RunRequest request = plan.run;
    request.policy = policy;
    run_action(request, hooks);
    for (; next < cells.size(); ++next)
        report(*cells[next], W_EXITCODE(not_reached_status, 0));
    close(helper_socket);
    int status = 0;
    wait_for(helper, status);
    _exit(0);
}

struct Worker {
    Policy policy;
    std::vector<const ForkedCell*> cells;  // by k
};

// Each operator's commands dealt round to `jobs` workers, so that early
// commands (the longest runs) are spread over them.
std::vector<Worker> deal(const std::vector<ForkedCell>& cells, int jobs)
{
    std::vector<Worker> workers;
    std::map<std::pair<Policy, int>, std::size_t> worker_of;
    std::map<Policy, int> ks_dealt;
    std::map<Policy, std::size_t> first_worker;
    for (const ForkedCell& cell : cells) {
        auto [at, fresh] = worker_of.try_emplace({cell.policy, cell.k}, 0);
        if (fresh) {
            const int n = ks_dealt[cell.policy]++;
            if (n < jobs) {
                if (n == 0)
                    first_worker[cell.policy] = workers.size();
                workers.push_back({cell.policy, {}});
            }
            at->second = first_worker[cell.policy] + std::size_t(n % jobs);
        }
        workers[at->second].cells.push_back(&cell);
    }
    for (Worker& w : workers)
        std::stable_sort(w.cells.begin(), w.cells.end(),
                         [](const ForkedCell* a, const ForkedCell* b) { return a->k < b->k; });
    return workers;
}

}  // namespace

ForkedEnd run_forked(const ForkedPlan& plan, const std::vector<ForkedCell>& cells, const FinishCell& finish,
                     const CellEnded& ended, const volatile std::sig_atomic_t& stop)
{
    const std::vector<Worker> workers = deal(cells, std::max(1, plan.jobs));
    int reports[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reports) != 0)
        return ForkedEnd::failed;
    // Room for the largest report a worker sends, rows long as rows go.
    const int room = int(report_room + sizeof(Report));
    setsockopt(reports[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    std::vector<char> message(report_room + sizeof(Report));
    std::map<pid_t, std::size_t> running;
    // Each worker's end wakes the wait as its reports do (-1: a kernel
    // without pidfds, whose workers' ends are looked for every 100 ms).
    std::map<pid_t, int> ends;
    std::size_t places = 0;
    for (const ForkedCell& cell : cells)
        places = std::max(places, cell.index + std::max<std::size_t>(cell.seconds, 1));
    std::vector<bool> reported(places);
    std::size_t next = 0;
    bool ok = true;
    auto stop_all = [&] {
        for (const auto& [pid, w] : running)
            kill(-pid, SIGKILL);
        for (const auto& [pid, w] : running) {
            int status = 0;
            wait_for(pid, status);
        }
        running.clear();
    };
    auto take_reports = [&] {
        for (ssize_t n; (n = recv(reports[0], message.data(), message.size(), MSG_DONTWAIT)) >= ssize_t(sizeof(Report));) {
            Report r;
            std::memcpy(&r, message.data(), sizeof r);
            if (r.index < reported.size())
                reported[std::size_t(r.index)] = true;
            if (!ended(std::size_t(r.index), int(r.status), std::string(message.data() + sizeof r, std::size_t(n) - sizeof r)))
                ok = false;
        }
    };
    while (ok && !stop && (next < workers.size() || !running.empty())) {
        if (next < workers.size() && int(running.size()) < plan.jobs) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Stopped by the campaign, which alone takes SIGTERM and
                // SIGINT, with its cells: their process group.
                setpgid(0, 0);
                std::signal(SIGTERM, SIG_IGN);
                std::signal(SIGINT, SIG_IGN);
                close(reports[0]);
                work(plan, workers[next].policy, workers[next].cells, finish, reports[1]);
            }
            if (pid < 0) {
                ok = false;
                break;
            }
            setpgid(pid, pid);
            running[pid] = next++;
            ends[pid] = int(syscall(SYS_pidfd_open, pid, 0));
            continue;
        }
        std::vector<pollfd> wait_on{{reports[0], POLLIN, 0}};
        for (const auto& [pid, fd] : ends)
            if (fd >= 0)
                wait_on.push_back({fd, POLLIN, 0});
        if (poll(wait_on.data(), nfds_t(wait_on.size()), 100) > 0 && (wait_on[0].revents & POLLIN))
            take_reports();
        for (auto it = running.begin(); it != running.end();) {
            int status = 0;
            if (waitpid(it->first, &status, WNOHANG) != it->first) {
                ++it;
                continue;
            }
            // Its last reports are in the pipe before its end is seen.
            pollfd left{reports[0], POLLIN, 0};
            while (poll(&left, 1, 0) > 0)
                take_reports();
            for (const ForkedCell* cell : workers[it->second].cells)
                for (std::size_t i = cell->index; i < cell->index + std::max<std::size_t>(cell->seconds, 1); ++i)
                    if (!reported[i] && !ended(i, status == 0 ? W_EXITCODE(not_reached_status, 0) : status, {}))
                        ok = false;
            if (ends[it->first] >= 0)
                close(ends[it->first]);
            ends.erase(it->first);
            it = running.erase(it);
        }
    }
    const bool stopped = stop || !ok;
    if (stopped)
        stop_all();
    for (const auto& [pid, fd] : ends)
        if (fd >= 0)
            close(fd);
    close(reports[0]);
    close(reports[1]);
    return stop ? ForkedEnd::stopped : ok ? ForkedEnd::done : ForkedEnd::failed;
}

int run_pristine(const std::string& message)
{
    int status = W_EXITCODE(worker_failed_status, 0);
    if (helper_socket < 0 || send(helper_socket, message.data(), message.size(), 0) != ssize_t(message.size()) ||
        recv(helper_socket, &status, sizeof status, 0) != ssize_t(sizeof status))
        return W_EXITCODE(worker_failed_status, 0);
    return status;
}

std::map<std::string, std::vector<std::uint8_t>> ended_files(FolderOverlay& files, const std::string& image_name)
{
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const std::string& name : files.names("")) {
        if (name == "." || name == ".." || name == image_name || name.rfind(image_name + ".", 0) == 0 ||
            files.kind(name) != DosFileStore::Kind::regular)
            continue;
        files.read(name, out[name]);
    }
    return out;
}

bool write_run_folder(Rig& rig, const std::string& to, const std::string& image_name, std::string& error)
{
    FolderOverlay& files = *rig.files();
    return copy_folder(files.base(), to, error) && files.write_over(to, error) &&
           save_image(to + "/" + image_name, rig.drive()->image(), error);
}

}  // namespace bench::campaign
