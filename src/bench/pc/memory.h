// The PC's first megabyte of memory, addressed physically (segment * 16 +
// offset).  Bus masters such as the host adapter reach it through 24-bit
// addresses; an address above the first megabyte reads FFh and takes no write.
//
//   read(phys, dst, n) / write(phys, src, n)   bus-master (DMA) access
//   byte(phys) / set_byte(phys, v)              single bytes
//   host(phys) / physical(p)                    the two views of one byte
//   reserve_static(n)                           the program image's own data
//   dos_allocate(paragraphs) / dos_free(p)      DOS memory blocks
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace bench {

class PhysicalMemory {
public:
    static constexpr std::uint32_t size_bytes = 0x100000;
    // The program image (its DMA-reachable statics) and the DOS arena.
    static constexpr std::uint32_t static_base = 0x08000;
    static constexpr std::uint32_t static_end = 0x18000;
    static constexpr std::uint32_t arena_base = 0x20000;
    static constexpr std::uint32_t arena_end = 0xA0000;

    PhysicalMemory();
    PhysicalMemory(const PhysicalMemory&) = delete;
    PhysicalMemory& operator=(const PhysicalMemory&) = delete;

    void read(std::uint32_t phys, void* dst, std::size_t n) const;
    void write(std::uint32_t phys, const void* src, std::size_t n);
    // Inline: the adapter and the program's polls touch single bytes all the time.
    std::uint8_t byte(std::uint32_t phys) const
    {
        phys &= 0xFFFFFF;
        return phys < size_bytes ? bytes_.get()[phys] : 0xFF;
    }
    void set_byte(std::uint32_t phys, std::uint8_t value)
    {
        phys &= 0xFFFFFF;
        ++device_writes_;
        if (phys < size_bytes)
            bytes_.get()[phys] = value;
    }

    // Bumped by every bus-master write, so that a program polling memory is
    // given time to find what a device just wrote.
    std::uint64_t device_writes() const { return device_writes_; }

    std::uint8_t* host(std::uint32_t phys) { return bytes_.get() + phys; }
    // Physical address of a host pointer into this memory; 0 for any other.
    std::uint32_t physical(const volatile void* p) const;
    bool contains(const volatile void* p) const;

    void* reserve_static(std::uint32_t bytes);
    // Paragraph-aligned block, or null when the arena has no hole that large.
    void* dos_allocate(std::uint32_t paragraphs);
    bool dos_free(void* block);
    bool has_dos_block(std::uint32_t phys) const { return blocks_.count(phys) != 0; }

private:
    struct Unmap {
        void operator()(std::uint8_t* bytes) const;
    };
    // Mapped zero pages: only those the program and the devices touch are
    // ever made (each run of a campaign is forked from a process holding this
    // memory, and each fork copies an entry for every page it has).
    std::unique_ptr<std::uint8_t, Unmap> bytes_;
    std::uint64_t device_writes_ = 0;
    std::uint32_t static_next_ = static_base;
    std::map<std::uint32_t, std::uint32_t> blocks_;  // start -> length in bytes
};

}  // namespace bench
