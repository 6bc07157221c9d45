// The modelled PC/AT: its devices on one port bus, the interrupt vector
// table, the BIOS tick and the way interrupts reach the running program.
//
//   scheduler(), io(), memory(), pic(), timer(), dma(), video(), keyboard()
//   vector(n) / set_vector(n, h)   the interrupt vector table (256 entries)
//   bios_ticks()                   the BIOS tick count at 0040:006Ch
//   take_interrupts()              what the CPU does when interrupts are
//                                  enabled: due timer ticks (INT 08h, which
//                                  chains INT 1Ch) and device requests through
//                                  the interrupt controllers; true when any ran
// A handler runs with interrupts off: nothing is taken while one runs.
#pragma once

#include <array>
#include <cstdint>

#include "bench/pc/dma_controller.h"
#include "bench/pc/interval_timer.h"
#include "bench/pc/io_bus.h"
#include "bench/pc/keyboard.h"
#include "bench/pc/memory.h"
#include "bench/pc/pic.h"
#include "bench/pc/scheduler.h"
#include "bench/pc/video.h"

namespace bench {

using InterruptHandler = void (*)();

class Pc {
public:
    static constexpr std::uint32_t bios_tick_address = 0x46C;
    static constexpr std::uint32_t ticks_per_day = 0x1800B0;

    Pc(ClockMode mode, const std::array<InterruptHandler, 256>& vectors);
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Scheduler& scheduler() { return scheduler_; }
    IoBus& io() { return io_; }
    PhysicalMemory& memory() { return memory_; }
    InterruptControllers& pic() { return pic_; }
    IntervalTimer& timer() { return timer_; }
    DmaController& dma() { return dma_; }
    Video& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }

    InterruptHandler vector(std::uint8_t n) const { return vectors_[n]; }
    void set_vector(std::uint8_t n, InterruptHandler h) { vectors_[n] = h; }
    std::uint32_t bios_ticks() const;
    bool in_interrupt() const { return in_interrupt_; }
    std::uint64_t ticks_delivered() const { return ticks_delivered_; }

    bool take_interrupts();
    // INT n from the BIOS itself (Ctrl-Break's 1Bh, DOS's 23h).
    void interrupt(std::uint8_t n) { call(vectors_[n]); }

private:
    void start_ticks();
    void schedule_tick();
    void call(InterruptHandler h);

    Scheduler scheduler_;
    IoBus io_;
    PhysicalMemory memory_;
    InterruptControllers pic_{io_};
    IntervalTimer timer_{io_, scheduler_};
    DmaController dma_{io_};
    Video video_;
    Keyboard keyboard_;
    std::array<InterruptHandler, 256> vectors_;
    Scheduler::EventId tick_event_ = 0;
    micros ticks_origin_us_ = 0;       // when the count now running was started
    std::uint64_t ticks_counted_ = 0;  // ticks of it scheduled so far
    int ticks_due_ = 0;
    std::uint64_t ticks_delivered_ = 0;
    bool in_interrupt_ = false;
};

}  // namespace bench
