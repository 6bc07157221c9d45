// The two 8237 DMA controllers, as far as a bus-master adapter's driver
// touches them: the mode and single-mask registers.
//
//   ports 0Bh / D6h   mode register, channel in bits 1-0 (D6h: channels 4-7)
//   ports 0Ah / D4h   single mask: bit 2 set masks, clear unmasks the channel
//   mode(ch), masked(ch)   what the registers hold for channel 0-7
// Cascade mode (bits 7-6 = 11b) hands the channel to a bus master.
#pragma once

#include <array>
#include <cstdint>

#include "bench/pc/io_bus.h"

namespace bench {

class DmaController : public IoDevice {
public:
    explicit DmaController(IoBus& bus);
    ~DmaController() override;
    DmaController(const DmaController&) = delete;
    DmaController& operator=(const DmaController&) = delete;

    std::uint8_t mode(int channel) const { return mode_[std::size_t(channel)]; }
    bool masked(int channel) const { return masked_[std::size_t(channel)]; }
    bool cascade(int channel) const { return (mode(channel) & 0xC0) == 0xC0; }

    std::uint8_t io_read(std::uint16_t) override { return 0xFF; }
    void io_write(std::uint16_t port, std::uint8_t value) override;

private:
    IoBus& bus_;
    std::array<std::uint8_t, 8> mode_{};
    std::array<bool, 8> masked_{true, true, true, true, false, true, true, true};
};

}  // namespace bench
