#include "bench/campaign/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace bench::campaign {

std::string time_left_text(double seconds)
{
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else if (s >= 60)
        std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lds", s);
    return text;
}

Progress::Progress(std::ostream& err, bool terminal, int line_every_s, std::size_t total, std::size_t done_before)
    : err_(err), terminal_(terminal), line_every_s_(line_every_s), total_(total), done_before_(done_before)
{
    if (terminal_)
        draw(done_before, 0);
}

// "120/3000 runs, 45.2 runs/s, 3 bad, 1m04s left"
std::string Progress::figures(std::size_t done, int bad) const
{
    const double elapsed_s = std::chrono::duration<double>(clock::now() - start_).count();
    const std::size_t mine = done - done_before_;
    const double rate = elapsed_s > 0 && mine > 0 ? double(mine) / elapsed_s : 0;
    std::string text = std::to_string(done) + "/" + std::to_string(total_) + " runs";
    char rate_text[32];
    std::snprintf(rate_text, sizeof rate_text, ", %.1f runs/s", rate);
    text += rate_text;
    text += ", " + std::to_string(bad) + " bad";
    if (done == total_)
        return text;
    return text + ", " + (rate > 0 ? time_left_text(double(total_ - done) / rate) : std::string("?")) + " left";
}

void Progress::draw(std::size_t done, int bad)
{
    constexpr std::size_t width = 40;
    const std::size_t filled = total_ ? done * width / total_ : width;
    std::string text = "quorvex-campaign: [" + std::string(filled, '#') + std::string(width - filled, '.') + "] " +
                       figures(done, bad);
    // Blanks over what a longer line drawn before left.
    const std::size_t size = text.size();
    if (size < drawn_width_)
        text += std::string(drawn_width_ - size, ' ');
    drawn_width_ = std::max(drawn_width_, size);
    err_ << "\r" << text << std::flush;
}

void Progress::update(std::size_t done, int bad)
{
    if (terminal_) {
        draw(done, bad);
        return;
    }
    if (line_every_s_ <= 0 || clock::now() - last_line_ < std::chrono::seconds(line_every_s_))
        return;
    last_line_ = clock::now();
    err_ << "quorvex-campaign: " << figures(done, bad) << std::endl;
}

void Progress::finish(std::size_t done, int bad)
{
    if (terminal_) {
        draw(done, bad);
        err_ << "\n" << std::flush;
    } else if (line_every_s_ > 0)
        err_ << "quorvex-campaign: " << figures(done, bad) << std::endl;
}

}  // namespace bench::campaign
