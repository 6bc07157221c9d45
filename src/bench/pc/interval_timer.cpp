/*
 * Derives channel 0's count from the scheduler's clock whenever it is asked for, so nothing has to
 * run between accesses. Port 43h resets the byte order, and two flip-flops, one for reads and one
 * for writes, then pair the bytes at port 40h.
 */
#include "bench/pc/interval_timer.h"

namespace bench {

IntervalTimer::IntervalTimer(IoBus& bus, const Scheduler& clock) : bus_(bus), clock_(clock)
{
    bus_.map(0x40, 1, this);
    bus_.map(0x43, 1, this);
}

IntervalTimer::~IntervalTimer() { bus_.unmap(this); }

micros IntervalTimer::span_us(std::uint64_t ticks) const
{
    // Multiplying before dividing keeps the fractions: with a reload of 65,536, three ticks give
    // 164,776 us, not 3 * 54,925 = 164,775.
    return micros(ticks * reload() * std::uint64_t(us_per_s) / input_hz);
}

std::uint16_t IntervalTimer::current_count() const
{
    const micros elapsed = clock_.now_us() - cycle_start_us_;
    const auto counted = std::uint64_t(double(elapsed) * double(input_hz) / 1e6) % reload();
    // Counts down from the reload value to 1; a full 65,536 becomes 0 in 16 bits, as the count is
    // written.
    return std::uint16_t(reload() - counted);
}

std::uint8_t IntervalTimer::io_read(std::uint16_t port)
{
    if (port != 0x40)
        return 0xFF;
    const std::uint16_t value = latched_ ? latch_ : current_count();
    const bool high = read_high_next_;
    read_high_next_ = !read_high_next_;
    // The latch holds until the high byte is read, so both halves come from one moment: 1234h
    // gives 34h, then 12h.
    if (high)
        latched_ = false;
    return high ? std::uint8_t(value >> 8) : std::uint8_t(value);
}

void IntervalTimer::io_write(std::uint16_t port, std::uint8_t value)
{
    if (port == 0x43) {
        if ((value & 0xC0) != 0)
            return;  // only channel 0 is modelled
        if ((value & 0x30) == 0) {
            latch_ = current_count();
            latched_ = true;
            read_high_next_ = false;
            return;
        }
        control_ = value;
        write_high_next_ = false;
        read_high_next_ = false;
        return;
    }
    if (!write_high_next_) {
        pending_low_ = value;
        write_high_next_ = true;
        return;
    }
    write_high_next_ = false;
    // The old count stays in force until the high byte arrives; the new one and its start are set
    // before the callback, which may ask for them.
    reload_ = std::uint16_t(pending_low_ | (value << 8));
    cycle_start_us_ = clock_.now_us();
    if (reprogrammed_)
        reprogrammed_();
}

}  // namespace bench
