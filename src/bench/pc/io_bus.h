// The PC's I/O port space.  Devices claim port ranges; a read of a port no
// device decodes returns FFh (the floating ISA bus), a write is lost.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace bench {

class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual std::uint8_t io_read(std::uint16_t port) = 0;
    virtual void io_write(std::uint16_t port, std::uint8_t value) = 0;
};

class IoBus {
public:
    void map(std::uint16_t first, std::uint16_t count, IoDevice* device);
    void unmap(IoDevice* device);
    std::uint8_t read(std::uint16_t port)
    {
        IoDevice* device = devices_[decoders_[port]];
        return device ? device->io_read(port) : 0xFF;
    }
    void write(std::uint16_t port, std::uint8_t value)
    {
        if (IoDevice* device = devices_[decoders_[port]])
            device->io_write(port, value);
    }

private:
    // Every port names its device by an index into devices_, whose first
    // entry is none: the program's every port access is two loads.  A slot a
    // device left (no port names it any more) is taken by the next one.
    std::vector<IoDevice*> devices_{nullptr};
    std::array<std::uint8_t, 0x10000> decoders_{};
};

}  // namespace bench
