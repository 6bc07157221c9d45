// quorvex: the utility on the virtual bench.
//
//   quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]
//
// Bench options begin with "--" and never reach the utility; what remains is
// the utility's own argv and, joined with blanks, its DOS command tail.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/front/terminal.h"
#include "bench/output_file.h"
#include "bench/rig.h"
#include "bench/script/script_runner.h"
#include "run/main.h"

namespace {

const char usage[] =
    "usage: quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]\n"
    "\n"
    "  --drive FILE        the drive image (default korva.drive; created factory-fresh)\n"
    "  --drive-id N        the drive's SCSI ID, 0-7 (default 0)\n"
    "  --no-drive          nothing answers on the SCSI bus\n"
    "  --adapter K=V,...   adapter jumpers: base (hex), irq, dma, id (default base=330,irq=11,dma=5,id=7)\n"
    "  --no-adapter        no adapter in the PC\n"
    "  --fault FAULT       arm a fault for this run (repeatable)\n"
    "  --script FILE       run headless, keys from the script\n"
    "  --transcript FILE   write the console transcript there\n"
    "  --screen FILE       write the visible page there when the run ends\n"
    "  --real-time         the clock follows the host's (default when interactive)\n"
    "  --virtual-time      the clock jumps while the program only waits (default with --script)\n"
    "  --trace FILE        one line per SCSI command\n"
    "  --target iscsi://HOST[:PORT]/IQN/LUN\n"
    "                      a real SCSI target at the drive's ID in place of the drive: every\n"
    "                      command goes to that iSCSI logical unit (no --fault, no F12)\n"
    "  --help, --version\n"
    "\n"
    "Interactive keys: F12 cycles the drive's power, F10 ends the bench at once,\n"
    "Ctrl-\\ types Ctrl-Break.\n"
    "\n"
    "Manual pages: quorvex(1) and quorvex-drive(1), in doc/ of the source tree\n"
    "(man -l doc/quorvex.1).\n";

struct Options {
    bench::RigOptions rig;
    std::string drive = "korva.drive";
    bool no_drive = false;
    bool drive_named = false;
    std::string script, transcript, screen;
    std::optional<bench::ClockMode> clock;  // unset: virtual with a script, real otherwise
};

bool parse_int(const std::string& text, int base, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return *end == '\0';
}

bool parse_adapter(const std::string& text, bench::AdapterJumpers& j, std::string& error)
{
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const std::size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        long v = 0;
        if (eq == std::string::npos || !parse_int(item.substr(eq + 1), key == "base" ? 16 : 10, v)) {
            error = "bad --adapter item \"" + item + "\" (want base=HEX, irq=N, dma=N, id=N)";
            return false;
        }
        if (key == "base" && v >= 0 && v <= 0xFFFF)
            j.base = std::uint16_t(v);
        else if (key == "irq" && v >= 0 && v <= 15)
            j.irq = int(v);
        else if (key == "dma" && v >= 0 && v <= 7)
            j.dma = int(v);
        else if (key == "id" && v >= 0 && v <= 7)
            j.scsi_id = int(v);
        else {
            error = "bad --adapter item \"" + item + "\"";
            return false;
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return true;
}

constexpr int usage_exit = int(bench::BenchExit::usage);

// 0: go on; -1: done (help, version); otherwise the exit status.
int parse_options(int argc, char** argv, Options& o)
{
    int i = 1;
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= argc) {
            std::cerr << "quorvex: " << name << " needs a value\n";
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0)
            break;
        std::string v;
        if (a == "--help") {
            std::cout << usage;
            return -1;
        } else if (a == "--version") {
            std::cout << "quorvex 0.1 (virtual bench)\n";
            return -1;
        } else if (a == "--drive") {
            if (!value(a, o.drive))
                return usage_exit;
            o.drive_named = true;
        } else if (a == "--drive-id") {
            long n = 0;
            if (!value(a, v) || !parse_int(v, 10, n) || n < 0 || n > 7) {
                std::cerr << "quorvex: --drive-id wants 0-7\n";
                return usage_exit;
            }
            o.rig.drive_id = int(n);
        } else if (a == "--no-drive") {
            o.no_drive = true;
        } else if (a == "--adapter") {
            std::string error;
            bench::AdapterJumpers j;
            if (!value(a, v))
                return usage_exit;
            if (!parse_adapter(v, j, error)) {
                std::cerr << "quorvex: " << error << "\n";
                return usage_exit;
            }
            o.rig.adapter = j;
        } else if (a == "--no-adapter") {
            o.rig.adapter.reset();
        } else if (a == "--fault") {
            if (!value(a, v))
                return usage_exit;
            o.rig.faults.push_back(v);
        } else if (a == "--script") {
            if (!value(a, o.script))
                return usage_exit;
        } else if (a == "--transcript") {
            if (!value(a, o.transcript))
                return usage_exit;
        } else if (a == "--screen") {
            if (!value(a, o.screen))
                return usage_exit;
        } else if (a == "--trace") {
            if (!value(a, o.rig.trace_path))
                return usage_exit;
        } else if (a == "--target") {
            if (!value(a, o.rig.target_url))
                return usage_exit;
        } else if (a == "--real-time") {
            o.clock = bench::ClockMode::real_time;
        } else if (a == "--virtual-time") {
            o.clock = bench::ClockMode::virtual_time;
        } else {
            std::cerr << "quorvex: unknown bench option " << a << " (see --help)\n";
            return usage_exit;
        }
    }
    for (; i < argc; ++i)
        o.rig.args.push_back(argv[i]);
    const bool headless = !o.script.empty();
    o.rig.clock = o.clock.value_or(headless ? bench::ClockMode::virtual_time : bench::ClockMode::real_time);
    if (!o.rig.target_url.empty()) {
        if (o.drive_named || o.no_drive || !o.rig.faults.empty()) {
            std::cerr << "quorvex: --target takes the drive's place: no --drive, --no-drive or --fault with it\n";
            return usage_exit;
        }
    } else if (!o.no_drive) {
        o.rig.drive_image = o.drive;
    }
    return 0;
}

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

}  // namespace

int main(int argc, char** argv)
{
    using bench::BenchExit;
    Options o;
    if (const int rc = parse_options(argc, argv, o))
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
    return int(code);
}
