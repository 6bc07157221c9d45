// The two cascaded 8259A interrupt controllers of an AT.
//
//   ports 20h/21h   primary: command (EOI), mask of lines 0-7
//   ports A0h/A1h   secondary: command (EOI), mask of lines 8-15
//   set_line(irq, level)   a device's interrupt line; a rising edge requests
//   next_vector()          the vector the CPU would take now, if any
//   acknowledge()          the CPU takes it: the request becomes in service
// Vectors: lines 0-7 at 08h-0Fh, lines 8-15 at 70h-77h.  The secondary is
// cascaded on line 2.  Only the non-specific EOI (20h) is decoded.
#pragma once

#include <cstdint>
#include <optional>

#include "bench/pc/io_bus.h"

namespace bench {

class InterruptControllers : public IoDevice {
public:
    static constexpr std::uint16_t primary_port = 0x20;    // command; mask at +1
    static constexpr std::uint16_t secondary_port = 0xA0;  // command; mask at +1
    static constexpr std::uint8_t non_specific_eoi = 0x20;

    explicit InterruptControllers(IoBus& bus);
    ~InterruptControllers() override;
    InterruptControllers(const InterruptControllers&) = delete;
    InterruptControllers& operator=(const InterruptControllers&) = delete;

    void set_line(int irq, bool level);
    std::optional<std::uint8_t> next_vector() const;
    void acknowledge();

    std::uint8_t mask_primary() const { return chip_[0].imr; }
    std::uint8_t mask_secondary() const { return chip_[1].imr; }
    std::uint16_t in_service() const { return std::uint16_t(chip_[0].isr | (chip_[1].isr << 8)); }
    std::uint16_t requests() const { return std::uint16_t(chip_[0].irr | (chip_[1].irr << 8)); }

    std::uint8_t io_read(std::uint16_t port) override;
    void io_write(std::uint16_t port, std::uint8_t value) override;

private:
    struct Chip {
        std::uint8_t irr = 0, isr = 0, imr = 0, lines = 0;
    };
    std::optional<int> next_irq() const;

    IoBus& bus_;
    Chip chip_[2];
};

}  // namespace bench
