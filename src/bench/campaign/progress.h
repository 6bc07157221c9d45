// How far a campaign has come, on standard error: with a terminal there, a
// bar redrawn as runs end; without one (a Slurm task, a parallel job), a
// line every few seconds.  Both say the runs done of the total, the bad ones
// so far and the time left, from the rate of the runs this process did.
//
//   Progress p(err, terminal, line_every_s, total, done_before)
//   p.update(done, bad)   a run ended (done counts done_before in)
//   p.finish(done, bad)   the last word: the bar's line ended, or a line
//   time_left_text(s)     "2h05m", "4m10s", "12s"
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace bench::campaign {

class Progress {
public:
    // line_every_s 0: no lines without a terminal.
    Progress(std::ostream& err, bool terminal, int line_every_s, std::size_t total, std::size_t done_before);

    void update(std::size_t done, int bad);
    void finish(std::size_t done, int bad);

private:
    using clock = std::chrono::steady_clock;

    std::string figures(std::size_t done, int bad) const;
    void draw(std::size_t done, int bad);

    std::ostream& err_;
    bool terminal_;
    int line_every_s_;
    std::size_t total_;
    std::size_t done_before_;
    clock::time_point start_ = clock::now();
    clock::time_point last_line_ = start_;
    std::size_t drawn_width_ = 0;
};

std::string time_left_text(double seconds);

}  // namespace bench::campaign
