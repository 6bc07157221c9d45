// A whole Go as an operator runs it headless: the program started on a
// factory-fresh drive with the sample files and the default control file,
// in virtual time, until it ends.  Wall time per run, process start
// included; making the folder is not timed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// A bench folder as a technician leaves it: the drive, the sample files, the
// script.  The control file is the program's own default, written at start.
void prepare_folder(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const SampleFile& f : sample_files()) {
        std::ofstream out(folder / f.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    std::string error;
    save_image((folder / "korva.drive").string(), factory_image({}), error);
    std::ofstream(folder / "go.scenario") << go_script;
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

}  // namespace
