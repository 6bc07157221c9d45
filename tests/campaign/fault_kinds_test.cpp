// Each fault kind is what it says: a campaign cell's run, with the counting
// wrapper standing on the bus in front of the drive, traces exactly as the
// plain `quorvex --fault` run of the same fault and the same answers, so that
// what the drive tells the bus (its power going, its bus-free) reaches the
// adapter as it does without the wrapper, and a bad cell's repro.sh replays
// the run the campaign judged.
#include "bench/campaign/fault_kinds.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/campaign/one_run.h"
#include "bench/campaign/reproducer.h"
#include "bench/output_file.h"
#include "campaign/go_folder.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// `request` run in a process of its own (the utility keeps its state in
// globals) in `folder`; the operator's answers, as a script, in `script`.
void run_apart(const fs::path& folder, const RunRequest& request, const fs::path& script)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(2);
        const RunOutcome run = run_action(request);
        std::string error;
        _exit(run.started && write_whole_file(script.string(), run.script, error) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// The same run as quorvex runs it: the fault (if any) and the script.
void run_quorvex(const fs::path& folder, const std::string& fault, const fs::path& script, const fs::path& trace)
{
    std::string command = "cd \"" + folder.string() + "\" && \"" QUORVEX_PROGRAM "\" --drive korva.drive";
    if (!fault.empty())
        command += " --fault '" + fault + "'";
    command += " --script \"" + script.string() + "\" --trace \"" + trace.string() + "\" >/dev/null 2>&1";
    std::system(command.c_str());
}

// The grid's notation names the very fault the rig arms, where it hits
// spelt out (op=any and nth=1 too).
TEST(FaultKinds, the_notation_of_a_cell_reads_back_as_the_fault_it_arms)
{
    struct Case {
        const char* kind;
        int k;
        const char* notation;
    };
    for (const Case& c : {
             Case{"timeout", 1, "op=any,nth=1,do=timeout"},
             Case{"aborted", 41, "op=any,nth=41,do=check=0B/47/00"},
             Case{"corrupt every read", 41, "op=reads,nth=20,times=all,do=corrupt"},
             Case{"no selection", 7, "op=any,nth=7,do=noselect"},
         })
        EXPECT_EQ(notation(*find_fault_kind(c.kind), c.k, 20), c.notation) << c.kind;
    for (const FaultKind& kind : fault_kinds()) {
        for (int k : {1, 41}) {
            const std::optional<Fault> fault = fault_of(kind, k, 1);
            ASSERT_EQ(fault.has_value(), !kind.kill) << kind.name;
            if (!fault) {
                EXPECT_EQ(notation(kind, k, 1), "");
                continue;
            }
            Fault read;
            std::string error;
            ASSERT_TRUE(parse_fault(notation(kind, k, 1), read, error)) << error;
            EXPECT_EQ(format_fault(read), format_fault(*fault)) << kind.name;
        }
    }
}

TEST(FaultKinds, a_cells_run_traces_as_the_same_quorvex_fault_run_for_every_kind)
{
    const fs::path root = make_go_folder("fault-kinds");
    ASSERT_FALSE(root.empty()) << "the bench folder could not be made";
    // Command 41 is a READ EEPROM of the preparation; 20 reads come before it.
    constexpr int k = 41;
    for (const FaultKind& kind : fault_kinds()) {
        SCOPED_TRACE(kind.name);
        const fs::path dir = root / "cell";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string error;
        ASSERT_TRUE(copy_folder(root / "go", dir / "campaign", error)) << error;
        RunRequest request;
        request.policy = Policy::careful;
        request.fault = fault_of(kind, k, 20);
        if (kind.kill) {
            // The judged run is the rerun on the folder as the kill left it.
            request.kill_at = k;
            run_apart(dir / "campaign", request, dir / "killed.script");
            request.kill_at = 0;
        }
        ASSERT_TRUE(copy_folder(dir / "campaign", dir / "quorvex", error)) << error;
        request.trace = (dir / "campaign.trace").string();
        run_apart(dir / "campaign", request, dir / "run.script");
        run_quorvex(dir / "quorvex", notation(kind, k, 20), dir / "run.script", dir / "quorvex.trace");
        const std::string cell = text_of(dir / "campaign.trace"), plain = text_of(dir / "quorvex.trace");
        ASSERT_FALSE(cell.empty());
        EXPECT_EQ(cell, plain);
        if (std::string(kind.name) == "power lost") {
            EXPECT_NE(cell.find("id=0 power off"), std::string::npos) << cell;
            EXPECT_NE(cell.find("unexpected bus free"), std::string::npos) << cell;
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace bench::campaign
