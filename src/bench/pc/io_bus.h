// The PC's I/O port space.  Devices claim port ranges; a read of a port no
// device decodes returns FFh (the floating ISA bus), a write is lost.
#pragma once

#include <cstdint>
#include <map>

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
    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

private:
    std::map<std::uint16_t, IoDevice*> ports_;
};

}  // namespace bench
