/*
 * Hands each access to the device entered for its port, with one map entry per port; the devices
 * are not owned and must outlive their entries.
 */
#include "bench/pc/io_bus.h"

namespace bench {

void IoBus::map(std::uint16_t first, std::uint16_t count, IoDevice* device)
{
    // The 32-bit counter lets a range end at FFFFh without wrapping round. A later claim replaces
    // an earlier one.
    for (std::uint32_t p = first; p < std::uint32_t(first) + count; ++p)
        ports_[std::uint16_t(p)] = device;
}

void IoBus::unmap(IoDevice* device)
{
    for (auto it = ports_.begin(); it != ports_.end();)
        it = it->second == device ? ports_.erase(it) : std::next(it);
}

std::uint8_t IoBus::read(std::uint16_t port)
{
    auto it = ports_.find(port);
    return it == ports_.end() ? 0xFF : it->second->io_read(port);
}

void IoBus::write(std::uint16_t port, std::uint8_t value)
{
    auto it = ports_.find(port);
    if (it != ports_.end())
        it->second->io_write(port, value);
}

}  // namespace bench
