#include "bench/pc/pic.h"

namespace bench {

InterruptControllers::InterruptControllers(IoBus& bus) : bus_(bus)
{
    // As the BIOS leaves them: every secondary line masked until a driver
    // claims one; on the primary only the unused lines.
    chip_[0].imr = 0xB8;
    chip_[1].imr = 0xFF;
    bus_.map(primary_port, 2, this);
    bus_.map(secondary_port, 2, this);
}

InterruptControllers::~InterruptControllers() { bus_.unmap(this); }

void InterruptControllers::set_line(int irq, bool level)
{
    Chip& c = chip_[irq >= 8 ? 1 : 0];
    const std::uint8_t bit = std::uint8_t(1u << (irq & 7));
    // Only a rise from low makes a request, so a line held high requests once. Dropping the line
    // withdraws a request not yet acknowledged.
    if (level && !(c.lines & bit))
        c.irr |= bit;
    if (level)
        c.lines |= bit;
    else {
        c.lines &= std::uint8_t(~bit);
        c.irr &= std::uint8_t(~bit);
    }
}

std::optional<int> InterruptControllers::next_irq() const
{
    const Chip& p = chip_[0];
    const Chip& s = chip_[1];
    // The common case at every poll point: nothing requested that is not
    // masked (a request reaches the primary's line 2 only from the secondary).
    const bool secondary_asks = (s.irr & ~s.imr) != 0 && !(p.imr & 0x04);
    if ((p.irr & ~p.imr & ~0x04) == 0 && !secondary_asks)
        return std::nullopt;
    for (int line = 0; line < 8; ++line) {
        const std::uint8_t bit = std::uint8_t(1u << line);
        if (p.isr & bit)
            return std::nullopt;  // a higher or equal priority is in service
        if (line == 2) {
            if (p.imr & bit)
                continue;
            for (int sl = 0; sl < 8; ++sl) {
                const std::uint8_t sb = std::uint8_t(1u << sl);
                if (s.isr & sb)
                    break;
                if ((s.irr & sb) && !(s.imr & sb))
                    return 8 + sl;
            }
            continue;
        }
        if ((p.irr & bit) && !(p.imr & bit))
            return line;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> InterruptControllers::next_vector() const
{
    const auto irq = next_irq();
    if (!irq)
        return std::nullopt;
    return std::uint8_t(*irq < 8 ? 0x08 + *irq : 0x70 + (*irq - 8));
}

void InterruptControllers::acknowledge()
{
    const auto irq = next_irq();
    if (!irq)
        return;
    if (*irq >= 8) {
        const std::uint8_t sb = std::uint8_t(1u << (*irq - 8));
        chip_[1].irr &= std::uint8_t(~sb);
        chip_[1].isr |= sb;
        // The cascade line goes into service too, so a secondary interrupt needs an EOI at both
        // controllers.
        chip_[0].isr |= 0x04;
    } else {
        const std::uint8_t bit = std::uint8_t(1u << *irq);
        chip_[0].irr &= std::uint8_t(~bit);
        chip_[0].isr |= bit;
    }
}

std::uint8_t InterruptControllers::io_read(std::uint16_t port)
{
    const Chip& c = chip_[port >= secondary_port ? 1 : 0];
    return (port & 1) ? c.imr : c.irr;
}

void InterruptControllers::io_write(std::uint16_t port, std::uint8_t value)
{
    Chip& c = chip_[port >= secondary_port ? 1 : 0];
    if (port & 1) {
        c.imr = value;
        return;
    }
    if (value == non_specific_eoi) {  // the highest priority in service
        for (int line = 0; line < 8; ++line)
            if (c.isr & (1u << line)) {
                c.isr &= std::uint8_t(~(1u << line));
                break;
            }
    }
}

}  // namespace bench
