#include "bench/script/script_runner.h"

#include <fstream>

namespace bench {

bool write_screen(Rig& rig, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << rig.pc().video().screen_text();
    return bool(out);
}

bool ScriptRunner::take(Rig& rig, const ScriptStep& step)
{
    Pc& pc = rig.pc();
    switch (step.kind) {
    case ScriptStep::Kind::expect: {
        const std::string& t = pc.video().transcript();
        const auto at = t.find(step.text, matched_to_);
        if (at == std::string::npos)
            return false;
        matched_to_ = at + step.text.size();
        return true;
    }
    case ScriptStep::Kind::send:
    case ScriptStep::Kind::line:
        for (std::uint16_t k : step.keys)
            pc.keyboard().type(k);
        return true;
    case ScriptStep::Kind::wait:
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
    case ScriptStep::Kind::screen: write_screen(rig, step.text); return true;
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
    if (!step)
        rig.stop(3, "the program waited for a key after the last script step");
    if (step->kind == ScriptStep::Kind::expect)
        rig.stop(4, "script line " + std::to_string(step->line_number) + ": expected \"" + step->text +
                        "\" while the program waited for a key");
}

}  // namespace bench
