// A whole Go as an operator runs it headless: the program started on a
// factory-fresh drive with the sample files and the default control file,
// in virtual time, until it ends; and the same with formatting (line 6
// YES) on a drive with 500 defects.  Wall time per run, process start
// included; making the folder is not timed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/drive/factory.h"
#include "bench/drive/image.h"

extern char** environ;

namespace {

using namespace bench;

const char go_script[] = "expect \"Hit a key to continue \"\n"
                         "send x\n"
                         "expect \"any other key when drive is ready \"\n"
                         "send x\n"
                         "expect \"or escape to exit \"\n"
                         "send 0\n"
                         "expect \"(C)onfig (M)odify\"\n"
                         "send G\n"
                         "expect \"[ESC]  to Exit: \"\n"
                         "send x\n"
                         "expect \"*  This is the last chance\"\n"
                         "expect \"[ESC]  to Exit: \"\n"
                         "send x\n"
                         "expect \"*  Cycle power to force reread\"\n"
                         "expect \"[ESC]  to Exit: \"\n"
                         "send x\n";

// The save questions of a Go with formatting, each answered with its
// default, between the mode box and the last chance.
const char format_script[] = "expect \"(C)onfig (M)odify\"\n"
                             "send G\n"
                             "expect \"[ESC]  to Exit: \"\n"
                             "send x\n"
                             "expect \"save defect list [Y/N]:\"\n"
                             "send y\n"
                             "expect \"= default name :\"\n"
                             "send <ENTER>\n"
                             "expect \"save Manufacturer Data [Y/N]:\"\n"
                             "send y\n"
                             "expect \"= default name :\"\n"
                             "send <ENTER>\n"
                             "expect \"*  This is the last chance\"\n"
                             "expect \"[ESC]  to Exit: \"\n"
                             "send x\n"
                             "expect \"*  Cycle power to force reread\"\n"
                             "expect \"[ESC]  to Exit: \"\n"
                             "send x\n"
                             "expect \"Done writing manufacture data to Drive\"\n";

// A bench folder as a technician leaves it: the drive, the sample files, the
// script.  Without `control_file` the control file is the program's own
// default, written at start.
void prepare_folder(const std::filesystem::path& folder, const FactoryOptions& drive = {},
                    const std::string& script = go_script, const std::string& control_file = {})
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const SampleFile& f : sample_files()) {
        std::ofstream out(folder / f.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    std::string error;
    save_image((folder / "korva.drive").string(), factory_image(drive), error);
    std::ofstream(folder / "go.scenario") << script;
    if (!control_file.empty())
        std::ofstream(folder / "QUORVEX.CFG", std::ios::binary) << control_file;
}

// The default control file with line 6 YES.
std::string formatting_control_file()
{
    const std::filesystem::path fixture =
        std::filesystem::path(__FILE__).parent_path() / "../scenarios/fixtures/default_control_file.cfg";
    std::ifstream in(fixture, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    const std::string line_6 = "(YES/NO)                 = NO";
    const std::size_t at = text.find(line_6);
    if (at != std::string::npos)
        text.replace(at, line_6.size(), "(YES/NO)                 = YES");
    return text;
}

int run_go(const std::filesystem::path& folder)
{
    const std::string script = (folder / "go.scenario").string();
    const std::string image = (folder / "korva.drive").string();
    const char* argv[] = {QUORVEX_PROGRAM, "--script", script.c_str(), "--drive", image.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QUORVEX_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void go_on_a_factory_fresh_drive(benchmark::State& state)
{
    const auto folder = std::filesystem::temp_directory_path() / ("quorvex-go-benchmark-" + std::to_string(::getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        prepare_folder(folder);
        state.ResumeTiming();
        if (run_go(folder) != 0)
            state.SkipWithError("the Go did not end as its script expects");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(go_on_a_factory_fresh_drive)->UseRealTime()->Unit(benchmark::kMillisecond);

void go_with_formatting_on_a_drive_with_500_defects(benchmark::State& state)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorvex-format-benchmark-" + std::to_string(::getpid()));
    FactoryOptions drive;
    drive.defects = 500;
    const std::string script =
        std::string(go_script).substr(0, std::string(go_script).find("expect \"(C)onfig")) + format_script;
    const std::string control_file = formatting_control_file();
    for (auto _ : state) {
        state.PauseTiming();
        prepare_folder(folder, drive, script, control_file);
        state.ResumeTiming();
        if (run_go(folder) != 0)
            state.SkipWithError("the Go did not end as its script expects");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(go_with_formatting_on_a_drive_with_500_defects)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
