/*
 * Decodes writes to the mask and mode ports into state per channel, holding its ports on the bus
 * for as long as it lives.
 */
#include "bench/pc/dma_controller.h"

namespace bench {

DmaController::DmaController(IoBus& bus) : bus_(bus)
{
    bus_.map(0x0A, 2, this);
    bus_.map(0xD4, 1, this);
    bus_.map(0xD6, 1, this);
}

DmaController::~DmaController() { bus_.unmap(this); }

void DmaController::io_write(std::uint16_t port, std::uint8_t value)
{
    // Both controllers number their channels 0 to 3 in the value: C1h written to D6h sets the mode
    // of channel 4 + 1 = 5.
    const int base = port >= 0xC0 ? 4 : 0;
    const int channel = base + (value & 3);
    if (port == 0x0A || port == 0xD4)
        masked_[std::size_t(channel)] = (value & 0x04) != 0;
    else
        mode_[std::size_t(channel)] = value;
}

}  // namespace bench
