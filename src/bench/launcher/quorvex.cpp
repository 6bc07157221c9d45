// quorvex: the utility on the virtual bench.
//
//   quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]
//
// Bench options begin with "--" and never reach the utility; what remains is
// the utility's own argv and, joined with blanks, its DOS command tail.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench/front/terminal.h"
#include "bench/launcher/launcher_options.h"
#include "bench/output_file.h"
#include "bench/rig.h"
#include "bench/script/script_runner.h"
#include "run/main.h"

namespace {

constexpr int usage_exit = int(bench::BenchExit::usage);

// An output the launcher writes when the run ends.
struct Output {
    const char* name;
    std::string path;  // empty: not asked for
    bench::OutputFile file;
};

std::string one_line(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\a')
            out += "\\a";
        else if (c == '\t')
            out += "\\t";
        else
            out.push_back(c);
    }
    return out;
}

std::string last_screen_line(bench::Rig& rig)
{
    for (int r = bench::Video::rows - 1; r >= 0; --r) {
        const std::string row = rig.pc().video().row_text(rig.pc().video().active_page(), r);
        if (!row.empty())
            return row;
    }
    return "";
}

// The last line the utility wrote that holds more than blanks and control
// characters (a bell, a carriage return), without them at its ends.
std::string last_message(const std::string& transcript)
{
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t end = transcript.size();
    while (end > 0) {
        const std::size_t line_start = transcript.rfind('\n', end - 1);
        std::size_t first = line_start == std::string::npos ? 0 : line_start + 1;
        std::size_t last = end;
        while (first < last && blank(transcript[first]))
            ++first;
        while (last > first && blank(transcript[last - 1]))
            --last;
        if (first < last)
            return one_line(transcript.substr(first, last - first));
        if (line_start == std::string::npos)
            break;
        end = line_start;
    }
    return "";
}

// How the run ended, and the utility's last words: always the run's last line.
std::string verdict(const bench::ProgramEnd& end, const std::string& transcript)
{
    std::string line = "quorvex: ";
    if (!end.exited)
        line += "the bench stopped the utility";
    else if (end.status == 0)
        line += "the utility ended its run";
    else
        line += "the utility ended on a failure";
    const std::string message = last_message(transcript);
    if (!message.empty())
        line += ": " + message;
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    using bench::BenchExit;
    bench::LauncherOptions o;
    if (const int rc = bench::parse_launcher_options(argc, argv, o, std::cout, std::cerr))
        return rc < 0 ? 0 : rc;

    std::vector<bench::ScriptStep> steps;
    if (!o.script.empty()) {
        std::string error;
        if (!bench::load_script(o.script, steps, error)) {
            std::cerr << "quorvex: " << error << "\n";
            return usage_exit;
        }
        const bool power_cycles = std::any_of(steps.begin(), steps.end(), [](const bench::ScriptStep& s) {
            return s.kind == bench::ScriptStep::Kind::power_cycle;
        });
        if (power_cycles && !o.rig.target_url.empty()) {
            std::cerr << "quorvex: a script's power-cycle cannot reach a real target (--target)\n";
            return usage_exit;
        }
    }
    // The outputs are taken before anything runs (or a drive image is made).
    Output transcript{"transcript", o.transcript, {}};
    Output screen{"screen", o.screen, {}};
    for (Output* out : {&transcript, &screen}) {
        std::string why;
        if (!out->path.empty() && !out->file.open(out->path, why)) {
            std::cerr << "quorvex: cannot write " << out->name << " " << out->path << ": " << why << "\n";
            return usage_exit;
        }
    }
    bench::Rig rig(o.rig);
    if (!rig.ready()) {
        std::cerr << "quorvex: " << rig.error() << "\n";
        return usage_exit;
    }
    if (!rig.drive_notice().empty())
        std::cerr << "quorvex: " << rig.drive_notice() << "\n";

    bench::ScriptRunner runner(std::move(steps));
    bench::TerminalFrontEnd terminal;
    const bool headless = !o.script.empty();
    if (headless) {
        rig.set_operator(&runner);
    } else {
        std::string error;
        if (!terminal.open(error)) {
            std::cerr << "quorvex: " << error << "\n";
            return usage_exit;
        }
        rig.set_operator(&terminal);
        if (!rig.drive_notice().empty())
            terminal.notice(rig.drive_notice());
    }

    const bench::ProgramEnd end = rig.run_main(quorvex_main);
    terminal.finish(rig, end);
    if (headless && end.exited)
        runner.finish(rig);
    if (bench::KorvaDrive* drive = rig.drive()) {
        std::string ignored;
        rig.close_drive(ignored);
        if (!drive->host_trouble().empty())
            std::cerr << "quorvex: " << drive->host_trouble() << "\n";
        if (o.rig.snapshot)
            std::cerr << "quorvex: --snapshot: the drive's changes are dropped; " << o.rig.drive_image
                      << " is as it was\n";
    }

    BenchExit code = BenchExit::ok;
    std::string what = end.what;
    if (!end.exited)
        code = end.bench_code;
    else if (headless && runner.unused() > 0) {
        code = BenchExit::steps_unused;
        what = "the program ended with " + std::to_string(runner.unused()) + " script step(s) unused";
    }
    if (!headless)
        code = BenchExit::ok;
    if (code != BenchExit::ok)
        std::cerr << "quorvex: " << one_line(what) << "; last screen line: " << last_screen_line(rig) << "\n";
    if (bench::IscsiTarget* target = rig.real_target(); target && !target->lost().empty())
        std::cerr << "quorvex: " << target->lost() << "; every later command saw a selection time-out\n";

    std::vector<std::string> output_errors = runner.output_errors();
    transcript.file.write(rig.pc().video().transcript());
    screen.file.write(rig.pc().video().screen_text());
    for (Output* out : {&transcript, &screen}) {
        std::string why;
        if (!out->path.empty() && !out->file.commit(why))
            output_errors.push_back("cannot write " + std::string(out->name) + " " + out->path + ": " + why);
    }
    if (std::string why; !rig.close_trace(why))
        output_errors.push_back(why);
    for (const std::string& error : output_errors)
        std::cerr << "quorvex: " << error << "\n";
    if (!output_errors.empty() && code == BenchExit::ok)
        code = BenchExit::usage;
    if (code == BenchExit::ok && end.exited && end.status != 0)
        code = BenchExit::program_failed;
    std::cerr << verdict(end, rig.pc().video().transcript()) << "\n";
    return int(code);
}
