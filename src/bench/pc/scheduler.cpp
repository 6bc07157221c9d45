#include "bench/pc/scheduler.h"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {
std::int64_t monotonic_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Scheduler::Scheduler(ClockMode mode) : mode_(mode), real_origin_ns_(monotonic_ns()) {}

micros Scheduler::now_us() const
{
    if (mode_ == ClockMode::virtual_time)
        return virtual_now_us_;
    return (monotonic_ns() - real_origin_ns_) / 1000;
}

Scheduler::EventId Scheduler::at(micros when_us, std::function<void()> fn)
{
    const EventId id = next_id_++;
    // After every event due at the same time: those were scheduled earlier.
    const auto later =
        std::upper_bound(events_.begin(), events_.end(), when_us, [](micros t, const Event& e) { return t < e.when_us; });
    events_.insert(later, Event{when_us, id, std::move(fn)});
    return id;
}

void Scheduler::cancel(EventId id)
{
    const auto it = std::find_if(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; });
    if (it != events_.end())
        events_.erase(it);
}

bool Scheduler::pending(EventId id) const
{
    return std::any_of(events_.begin(), events_.end(), [id](const Event& e) { return e.id == id; });
}

int Scheduler::run_due()
{
    int ran = 0;
    const micros now = now_us();
    while (!events_.empty() && events_.front().when_us <= now) {
        // Out of the queue before it runs: it may schedule or cancel others.
        const std::function<void()> fn = std::move(events_.front().fn);
        events_.erase(events_.begin());
        fn();
        ++ran;
    }
    return ran;
}

std::optional<micros> Scheduler::next_event_us() const
{
    if (events_.empty())
        return std::nullopt;
    return events_.front().when_us;
}

void Scheduler::advance_to(micros when_us)
{
    if (mode_ == ClockMode::virtual_time && when_us > virtual_now_us_)
        virtual_now_us_ = when_us;
}

}  // namespace bench
