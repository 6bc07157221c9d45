// Runs a bench script as the operator of a headless run.
//
//   attend()     takes every step that can be taken now: an expect whose text
//                has appeared, keys to type, a power cycle, a screen dump, a
//                wait whose time has come
//   key_wait()   the program waits for a key: a pending wait lets time pass;
//                an unmet expect stops the run (4); no steps left stops it (3)
//   finish()     the program has ended: takes the expects its last output
//                meets (and screen dumps among them)
//   unused()     steps not taken when the program ended
//   output_errors()  screen dumps that could not be written, one line each
#pragma once

#include <string>
#include <vector>

#include "bench/rig.h"
#include "bench/script/script.h"

namespace bench {

class ScriptRunner : public Operator {
public:
    explicit ScriptRunner(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

    bool attend(Rig& rig) override;
    void key_wait(Rig& rig) override;
    void finish(Rig& rig);

    std::size_t unused() const { return steps_.size() - next_; }
    const ScriptStep* current() const { return next_ < steps_.size() ? &steps_[next_] : nullptr; }
    const std::vector<std::string>& output_errors() const { return output_errors_; }

private:
    bool take(Rig& rig, const ScriptStep& step);

    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    std::size_t matched_to_ = 0;  // transcript position after the last expect matched
    // Where the pending expect's search goes on: output before it has been
    // searched and cannot begin a match.
    std::size_t search_from_ = 0;
    bool waiting_ = false;
    micros wait_until_us_ = 0;
    std::vector<std::string> output_errors_;
};

}  // namespace bench
