#include "bench/pc/pc.h"

namespace bench {

Pc::Pc(ClockMode mode, const std::array<InterruptHandler, 256>& vectors) : scheduler_(mode), vectors_(vectors)
{
    timer_.on_reprogram([this] {
        scheduler_.cancel(tick_event_);
        start_ticks();
    });
    start_ticks();
}

void Pc::start_ticks()
{
    ticks_origin_us_ = scheduler_.now_us();
    ticks_counted_ = 0;
    schedule_tick();
}

// Tick N of a count falls at its start + N periods, wherever the tick before
// it ran: in real time a late wake-up delays one tick, never the ones after.
void Pc::schedule_tick()
{
    ++ticks_counted_;
    const micros due = ticks_origin_us_ + timer_.span_us(ticks_counted_);
    tick_event_ = scheduler_.at(due, [this, due] {
        ++ticks_due_;
        timer_.restart(due);
        schedule_tick();
    });
}

std::uint32_t Pc::bios_ticks() const
{
    std::uint32_t t = 0;
    memory_.read(bios_tick_address, &t, 4);
    return t;
}

void Pc::call(InterruptHandler h)
{
    // A handler may end the program (DOS's Ctrl-C handler does): the flag is
    // put back however it is left.
    struct InInterrupt {
        bool& flag;
        explicit InInterrupt(bool& f) : flag(f) { flag = true; }
        ~InInterrupt() { flag = false; }
    } in_interrupt(in_interrupt_);
    if (h)
        h();
}

bool Pc::take_interrupts()
{
    if (in_interrupt_)
        return false;
    bool ran = false;
    while (ticks_due_ > 0) {
        --ticks_due_;
        // INT 08h: the BIOS counts the tick, then offers it to INT 1Ch.
        std::uint32_t t = bios_ticks() + 1;
        if (t >= ticks_per_day)
            t = 0;
        memory_.write(bios_tick_address, &t, 4);
        ++ticks_delivered_;
        call(vectors_[0x1C]);
        ran = true;
    }
    while (auto v = pic_.next_vector()) {
        pic_.acknowledge();
        call(vectors_[*v]);
        ran = true;
    }
    return ran;
}

}  // namespace bench
