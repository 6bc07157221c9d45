/*
 * Plays a parsed script against the rig, one cursor moving forward through the steps. attend calls
 * take on the current step until one cannot be completed yet; that step stays current and is tried
 * again at the next call. key_wait decides whether a program blocked on a key can still be helped
 * by the script, and finish makes a last pass over the output once the program has ended.
 */
#include "bench/script/script_runner.h"

#include <algorithm>

#include "bench/output_file.h"

namespace bench {

bool ScriptRunner::take(Rig& rig, const ScriptStep& step)
{
    Pc& pc = rig.pc();
    switch (step.kind) {
    case ScriptStep::Kind::expect: {
        // The program polls far more often than it writes: each search takes
        // up where the last one left off, back far enough for a match that
        // straddles the output seen then and the output since.
        const std::string& t = pc.video().transcript();
        const auto at = t.find(step.text, search_from_);
        if (at == std::string::npos) {
            // With 10 characters seen and a 5-character text, the next search starts at 6, the
            // first place a match could need new output. The size test keeps the unsigned
            // subtraction from wrapping, and max keeps the search from backing into the previous
            // match.
            if (t.size() >= step.text.size())
                search_from_ = std::max(search_from_, t.size() - step.text.size() + 1);
            return false;
        }
        matched_to_ = at + step.text.size();
        search_from_ = matched_to_;
        return true;
    }
    case ScriptStep::Kind::send:
    case ScriptStep::Kind::line:
        for (std::uint16_t k : step.keys)
            pc.keyboard().type(k);
        return true;
    case ScriptStep::Kind::wait:
        // The first call fixes the deadline and later calls only compare with it. A wait of 0 is
        // over in that same call.
        if (!waiting_) {
            waiting_ = true;
            wait_until_us_ = pc.scheduler().now_us() + step.wait_us;
            // An event at the end of the wait, so that virtual time stops there.
            pc.scheduler().at(wait_until_us_, [] {});
        }
        if (pc.scheduler().now_us() < wait_until_us_)
            return false;
        waiting_ = false;
        return true;
    case ScriptStep::Kind::power_cycle:
        if (rig.drive())
            rig.drive()->power_cycle();
        return true;
    case ScriptStep::Kind::screen: {
        std::string why;
        // A failed write still counts as a step taken: the run goes on and the error is kept for
        // output_errors().
        if (!write_whole_file(step.text, pc.video().screen_text(), why))
            output_errors_.push_back("script line " + std::to_string(step.line_number) + ": cannot write screen " +
                                     step.text + ": " + why);
        return true;
    }
    }
    return false;
}

bool ScriptRunner::attend(Rig& rig)
{
    bool took = false;
    while (next_ < steps_.size() && take(rig, steps_[next_])) {
        ++next_;
        took = true;
    }
    return took;
}

void ScriptRunner::finish(Rig& rig)
{
    while (next_ < steps_.size()) {
        const ScriptStep& step = steps_[next_];
        // Keys, waits and power cycles need a running program, so the pass ends at the first of
        // them and unused() counts it and whatever follows.
        if (step.kind != ScriptStep::Kind::expect && step.kind != ScriptStep::Kind::screen)
            break;
        if (!take(rig, step))
            break;
        ++next_;
    }
}

void ScriptRunner::key_wait(Rig& rig)
{
    const ScriptStep* step = current();
    // stop() does not return, so `step` is not null below.
    if (!step)
        rig.stop(BenchExit::key_after_last_step, "the program waited for a key after the last script step");
    // Other kinds of step just return, which lets time pass until attend can take them.
    if (step->kind == ScriptStep::Kind::expect)
        rig.stop(BenchExit::expect_not_met, "script line " + std::to_string(step->line_number) + ": expected \"" +
                                                step->text + "\" while the program waited for a key");
}

}  // namespace bench
