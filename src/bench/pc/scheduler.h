// The bench's clock and its queue of timed device events.
//
//   Scheduler(mode)            virtual time starts at 0; real time follows the
//                              host's monotonic clock from construction
//   now_us()                   the current bench time in microseconds
//   at(t, fn) / after(d, fn)   run fn when the clock reaches t (or now + d)
//   cancel(id)                 forget a pending event
//   run_due()                  run every event whose time has come
//   next_event_us()            the time of the earliest pending event
//   advance_to(t)              virtual time only: move the clock forward
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

using micros = std::int64_t;

constexpr micros us_per_ms = 1000;
constexpr micros us_per_s = 1000 * 1000;

enum class ClockMode { virtual_time, real_time };

class Scheduler {
public:
    using EventId = std::uint64_t;

    explicit Scheduler(ClockMode mode);

    ClockMode mode() const { return mode_; }
    micros now_us() const;

    EventId at(micros when_us, std::function<void()> fn);
    EventId after(micros delay_us, std::function<void()> fn) { return at(now_us() + delay_us, std::move(fn)); }
    void cancel(EventId id);
    bool pending(EventId id) const;

    // Runs every due event (also those that due events schedule for now);
    // returns how many ran.
    int run_due();
    std::optional<micros> next_event_us() const;
    void advance_to(micros when_us);

private:
    ClockMode mode_;
    micros virtual_now_us_ = 0;
    std::int64_t real_origin_ns_ = 0;
    EventId next_id_ = 1;
    struct Event {
        micros when_us;
        EventId id;
        std::function<void()> fn;
    };
    // Ordered by time, then by the order of scheduling.  Only a handful are
    // pending at once (the timer's tick, a device's next step), and two come
    // and go with every SCSI command: a vector spares their allocations.
    std::vector<Event> events_;
};

}  // namespace bench
