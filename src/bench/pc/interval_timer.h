// Channel 0 of the 8253/8254 interval timer, which drives the system tick.
//
//   port 43h   control word: 00h latches channel 0's count; 34h (and any other
//              access mode 3 write to channel 0) starts a new count, low byte
//              then high byte through port 40h
//   port 40h   count, low byte then high byte (count 0 stands for 65,536)
//   span_us(n)           how long n ticks of the programmed count take (to
//                        the microsecond below: n periods, not n rounded ones)
//   on_reprogram(fn)     told when a new count takes effect
// The input clock is 1,193,182 Hz.
#pragma once

#include <cstdint>
#include <functional>

#include "bench/pc/io_bus.h"
#include "bench/pc/scheduler.h"

namespace bench {

class IntervalTimer : public IoDevice {
public:
    static constexpr std::uint64_t input_hz = 1193182;

    IntervalTimer(IoBus& bus, const Scheduler& clock);
    ~IntervalTimer() override;
    IntervalTimer(const IntervalTimer&) = delete;
    IntervalTimer& operator=(const IntervalTimer&) = delete;

    micros span_us(std::uint64_t ticks) const;
    std::uint32_t reload() const { return reload_ == 0 ? 65536u : reload_; }
    std::uint8_t control() const { return control_; }
    // The tick has just come: the count starts again from the reload value.
    void restart(micros at_us) { cycle_start_us_ = at_us; }
    void on_reprogram(std::function<void()> fn) { reprogrammed_ = std::move(fn); }

    std::uint8_t io_read(std::uint16_t port) override;
    void io_write(std::uint16_t port, std::uint8_t value) override;

private:
    std::uint16_t current_count() const;

    IoBus& bus_;
    const Scheduler& clock_;
    std::uint16_t reload_ = 0;
    std::uint8_t control_ = 0x36;
    micros cycle_start_us_ = 0;
    bool write_high_next_ = false;
    std::uint8_t pending_low_ = 0;
    bool latched_ = false;
    std::uint16_t latch_ = 0;
    bool read_high_next_ = false;
    std::function<void()> reprogrammed_;
};

}  // namespace bench
