// quorvex: the utility on the virtual bench.
//
//   quorvex [BENCH OPTIONS] [--] [PROGRAM ARGUMENTS]
//
// Bench options begin with "--" and never reach the utility; what remains is
// the utility's own argv and, joined with blanks, its DOS command tail.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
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

// Why the outputs asked for cannot be written as asked: one of them names the
// drive image, or two name one file (a screen step may share its file with
// --screen or another step: those are written one after the other).  Empty
// when they can.
std::string output_conflict(const bench::LauncherOptions& o, const std::vector<bench::ScriptStep>& steps)
{
    struct Named {
        std::string what, path;
        bool screen;
    };
    std::vector<Named> outputs;
    for (const auto& [option, path] : {std::pair{"--transcript", o.rig.transcript_path},
                                       std::pair{"--screen", o.screen}, std::pair{"--trace", o.rig.trace_path}})
        if (!path.empty())
            outputs.push_back({std::string(option) + " " + path, path, option == std::string("--screen")});
    for (const bench::ScriptStep& step : steps)
        if (step.kind == bench::ScriptStep::Kind::screen)
            outputs.push_back({"script line " + std::to_string(step.line_number) + ": screen " + step.text,
                               step.text, true});
    const bench::OutputIdentity image = bench::output_identity(o.rig.drive_image);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const bench::OutputIdentity id = bench::output_identity(outputs[i].path);
        if (!o.rig.drive_image.empty() && id == image)
            return outputs[i].what + " names the drive image";
        for (std::size_t j = 0; j < i; ++j)
            if (!(outputs[i].screen && outputs[j].screen) && id == bench::output_identity(outputs[j].path))
                return outputs[j].what + " and " + outputs[i].what + " name one file";
    }
    return "";
}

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

// The utility's last words as the screen shows them: its last row that
// holds more than blanks, with the rows it ran on from (a line that filled
// its row wrapped to the next), without blanks at the ends; cut after a word
// when it is longer than a verdict should quote.
std::string last_screen_line(bench::Rig& rig)
{
    constexpr std::size_t longest = 120;
    const bench::Video& video = rig.pc().video();
    auto row_at = [&](int r) { return video.row_text(video.active_page(), r); };
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    for (int r = bench::Video::rows - 1; r >= 0; --r) {
        std::string line = row_at(r);
        if (std::all_of(line.begin(), line.end(), blank))
            continue;
        for (int above = r - 1; above >= 0; --above) {
            const std::string row = row_at(above);
            if (row.size() < std::size_t(bench::Video::cols))
                break;
            line = row + line;
        }
        std::size_t first = 0, last = line.size();
        while (first < last && blank(line[first]))
            ++first;
        while (last > first && blank(line[last - 1]))
            --last;
        line = line.substr(first, last - first);
        if (line.size() > longest) {
            const std::size_t cut = line.rfind(' ', longest - 4);
            line = line.substr(0, cut == std::string::npos ? longest - 4 : cut) + " ...";
        }
        return one_line(line);
    }
    return "";
}

// SIGTERM, SIGINT and SIGHUP stop the program at its next poll point, so
// that the bench ends in order; a second one takes the way it took before
// (the terminal's restore, or the signal's own end) at once.
std::array<struct sigaction, NSIG> way_before{};
std::atomic<bool> stopping{false};

void stop_in_order(int sig)
{
    if (!stopping.exchange(true)) {
        bench::Rig::stop_by_signal(sig);
        return;
    }
    const struct sigaction& before = way_before[std::size_t(sig)];
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void stop_in_order_on_signals()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (::sigaction(sig, nullptr, &way_before[std::size_t(sig)]) == 0 &&
            way_before[std::size_t(sig)].sa_handler != SIG_IGN)
            std::signal(sig, stop_in_order);
}

// The first line of a CHAP password file, its line end dropped.
bool read_password(const std::string& path, std::string& password, std::string& why)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    password = read ? line : "";
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    std::fill(std::begin(line), std::end(line), '\0');
    if (password.empty()) {
        why = "no password on its first line";
        return false;
    }
    return true;
}

// How the run ended, and the utility's last words as the screen shows them:
// always the run's last line.
std::string verdict(const bench::ProgramEnd& end, const std::string& message)
{
    std::string line = "quorvex: ";
    if (end.signal)
        line += end.what;
    else if (!end.exited && end.bench_code == bench::BenchExit::operator_ended)
        line += "the operator ended the bench before the utility ended";
    else if (!end.exited)
        line += "the bench stopped the utility";
    else if (end.status == 0)
        line += "the utility ended its run";
    else
        line += "the utility ended on a failure";
    if (!message.empty())
        line += ": " + message;
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    using bench::BenchExit;
    // A write past the file-size limit, or into a pipe whose reader has gone,
    // fails as a write and takes the utility's or the bench's failure path
    // instead of ending the bench midway.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    bench::LauncherOptions o;
    if (const int rc = bench::parse_launcher_options(argc, argv, o, std::cout, std::cerr))
        return rc < 0 ? 0 : rc;

    // Refused before anything is made for the run (a factory-fresh image
    // among them).
    if (std::string error; o.script.empty() && !bench::TerminalFrontEnd::at_hand(error)) {
        std::cerr << "quorvex: " << error << "\n";
        return usage_exit;
    }
    // A signal that ends a headless run stops the program at its next poll
    // point (one that comes before the run, at its first), so that the bench
    // ends in order: the real target let go, the verdict said; the outputs
    // and the drive image stay as a killed run leaves them.
    if (!o.script.empty())
        stop_in_order_on_signals();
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
    if (bench::IscsiTarget::url_has_password(o.rig.target_url))
        std::cerr << "quorvex: warning: the --target URL carries a CHAP password, which anyone on this host can "
                     "read in the process list; give it in QUORVEX_CHAP_PASSWORD or with --chap-password-file\n";
    if (const char* password = std::getenv("QUORVEX_CHAP_PASSWORD"); password && o.chap_password_file.empty())
        o.rig.chap_password = password;
    if (!o.chap_password_file.empty()) {
        std::string why;
        if (!read_password(o.chap_password_file, o.rig.chap_password, why)) {
            std::cerr << "quorvex: cannot read the CHAP password from " << o.chap_password_file << ": " << why << "\n";
            return usage_exit;
        }
    }
    if (const std::string conflict = output_conflict(o, steps); !conflict.empty()) {
        std::cerr << "quorvex: " << conflict << "\n";
        return usage_exit;
    }
    // The outputs are taken before anything runs (or a drive image is made):
    // the screen here, the transcript and the trace by the rig.
    bench::OutputFile screen;
    if (std::string why; !o.screen.empty() && !screen.open(o.screen, why)) {
        std::cerr << "quorvex: cannot write screen " << o.screen << ": " << why << "\n";
        return usage_exit;
    }
    std::string rig_error;
    const std::unique_ptr<bench::Rig> made = bench::Rig::make(o.rig, rig_error);
    if (!made) {
        std::cerr << "quorvex: " << rig_error << "\n";
        return usage_exit;
    }
    bench::Rig& rig = *made;
    if (!rig.journal_notice().empty())
        std::cerr << "quorvex: " << rig.journal_notice() << "\n";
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
        // A real target's unit is let go at these too: the terminal is
        // given back at the end of the run rather than in the handler.
        if (!o.rig.target_url.empty())
            stop_in_order_on_signals();
        else if (!rig.journal_notice().empty())
            terminal.notice(rig.journal_notice());
    }

    const bench::ProgramEnd end = rig.run_main(quorvex_main);
    if (end.signal) {
        terminal.finish(rig, end);
        rig.close_target();
        std::cerr << verdict(end, last_screen_line(rig)) << "\n";
        std::signal(end.signal, SIG_DFL);
        std::raise(end.signal);
        return 128 + end.signal;
    }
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
    // An interactive run's only code of the bench's own: the operator ended
    // it before the utility gave its verdict (the terminal has said how).
    if (!headless && code != BenchExit::operator_ended)
        code = BenchExit::ok;
    if (code != BenchExit::ok && code != BenchExit::operator_ended)
        std::cerr << "quorvex: " << one_line(what) << "; last screen line: " << last_screen_line(rig) << "\n";
    // The unit let go before the trace is closed, which shows it; each time
    // the connection dropped, what became of it.
    if (bench::IscsiTarget* target = rig.real_target()) {
        rig.close_target();
        for (std::size_t i = 0; i < target->drops().size(); ++i)
            std::cerr << "quorvex: " << target->drops()[i]
                      << (i + 1 == target->drops().size() && !target->lost().empty()
                              ? "; every later command saw a selection time-out"
                              : "")
                      << "\n";
    }

    std::vector<std::string> output_errors = runner.output_errors();
    if (std::string why; !rig.close_transcript(why))
        output_errors.push_back(why);
    screen.write(rig.pc().video().screen_text());
    if (std::string why; !o.screen.empty() && !screen.commit(why))
        output_errors.push_back("cannot write screen " + o.screen + ": " + why);
    if (std::string why; !rig.close_trace(why))
        output_errors.push_back(why);
    for (const std::string& error : output_errors)
        std::cerr << "quorvex: " << error << "\n";
    if (!output_errors.empty() && code == BenchExit::ok)
        code = BenchExit::usage;
    if (code == BenchExit::ok && end.exited && end.status != 0)
        code = BenchExit::program_failed;
    std::cerr << verdict(end, last_screen_line(rig)) << "\n";
    return int(code);
}
