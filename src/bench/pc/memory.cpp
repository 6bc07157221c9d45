#include "bench/pc/memory.h"

#include <cstring>

namespace bench {

PhysicalMemory::PhysicalMemory() : bytes_(size_bytes, 0) {}

void PhysicalMemory::read(std::uint32_t phys, void* dst, std::size_t n) const
{
    auto* out = static_cast<std::uint8_t*>(dst);
    if (phys < size_bytes && n <= size_bytes - phys) {
        std::memcpy(out, bytes_.data() + phys, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = byte(phys + std::uint32_t(i));
}

void PhysicalMemory::write(std::uint32_t phys, const void* src, std::size_t n)
{
    const auto* in = static_cast<const std::uint8_t*>(src);
    ++device_writes_;
    if (phys < size_bytes && n <= size_bytes - phys) {
        std::memcpy(bytes_.data() + phys, in, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        set_byte(phys + std::uint32_t(i), in[i]);
}

bool PhysicalMemory::contains(const volatile void* p) const
{
    const auto* b = reinterpret_cast<const volatile std::uint8_t*>(p);
    return b >= bytes_.data() && b < bytes_.data() + bytes_.size();
}

std::uint32_t PhysicalMemory::physical(const volatile void* p) const
{
    if (!contains(p))
        return 0;
    return std::uint32_t(reinterpret_cast<const volatile std::uint8_t*>(p) - bytes_.data());
}

void* PhysicalMemory::reserve_static(std::uint32_t bytes)
{
    const std::uint32_t start = (static_next_ + 15) & ~15u;
    if (bytes > static_end - start)
        return nullptr;
    static_next_ = start + bytes;
    return bytes_.data() + start;
}

void* PhysicalMemory::dos_allocate(std::uint32_t paragraphs)
{
    const std::uint32_t length = paragraphs * 16;
    std::uint32_t candidate = arena_base;
    for (const auto& [start, len] : blocks_) {
        if (start - candidate >= length)
            break;
        candidate = start + len;
    }
    if (candidate > arena_end || arena_end - candidate < length)
        return nullptr;
    blocks_.emplace(candidate, length);
    return bytes_.data() + candidate;
}

bool PhysicalMemory::dos_free(void* block)
{
    if (!contains(block))
        return false;
    return blocks_.erase(physical(block)) != 0;
}

}  // namespace bench
