/*
 * Tells the bench's time and runs callbacks when they fall due. A pending event sits in two maps,
 * one ordered by time for running, the other from id to time so that cancel can rebuild the first
 * one's key; whatever adds or removes an event must change both.
 */
#include "bench/pc/scheduler.h"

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
    events_.emplace(std::make_pair(when_us, id), std::move(fn));
    times_.emplace(id, when_us);
    return id;
}

void Scheduler::cancel(EventId id)
{
    auto t = times_.find(id);
    if (t == times_.end())
        return;
    events_.erase({t->second, id});
    times_.erase(t);
}

bool Scheduler::pending(EventId id) const { return times_.count(id) != 0; }

int Scheduler::run_due()
{
    int ran = 0;
    // The clock is read once, so in real time an event falling due during the loop waits for the
    // next call.
    const micros now = now_us();
    while (!events_.empty() && events_.begin()->first.first <= now) {
        // The event leaves both maps before its callback runs, so the callback may schedule again
        // or cancel its own id.
        auto node = events_.extract(events_.begin());
        times_.erase(node.key().second);
        node.mapped()();
        ++ran;
    }
    return ran;
}

std::optional<micros> Scheduler::next_event_us() const
{
    if (events_.empty())
        return std::nullopt;
    return events_.begin()->first.first;
}

void Scheduler::advance_to(micros when_us)
{
    if (mode_ == ClockMode::virtual_time && when_us > virtual_now_us_)
        virtual_now_us_ = when_us;
}

}  // namespace bench
