#include "bench/pc/io_bus.h"

#include <algorithm>

namespace bench {

void IoBus::map(std::uint16_t first, std::uint16_t count, IoDevice* device)
{
    auto it = std::find(devices_.begin() + 1, devices_.end(), device);
    if (it == devices_.end())
        it = std::find(devices_.begin() + 1, devices_.end(), nullptr);
    if (it == devices_.end()) {
        devices_.push_back(device);
        it = devices_.end() - 1;
    }
    *it = device;
    const auto index = std::uint8_t(it - devices_.begin());
    for (std::uint32_t p = first; p < std::uint32_t(first) + count; ++p)
        decoders_[p & 0xFFFF] = index;
}

void IoBus::unmap(IoDevice* device)
{
    for (std::size_t i = 1; i < devices_.size(); ++i)
        if (devices_[i] == device) {
            std::replace(decoders_.begin(), decoders_.end(), std::uint8_t(i), std::uint8_t(0));
            devices_[i] = nullptr;
        }
}

}  // namespace bench
