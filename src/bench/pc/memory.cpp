#include "bench/pc/memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace bench {

namespace {

std::uint8_t* zero_pages(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

void PhysicalMemory::Unmap::operator()(std::uint8_t* bytes) const { munmap(bytes, size_bytes); }

PhysicalMemory::PhysicalMemory() : bytes_(zero_pages(size_bytes)) {}

void PhysicalMemory::read(std::uint32_t phys, void* dst, std::size_t n) const
{
    auto* out = static_cast<std::uint8_t*>(dst);
    if (phys < size_bytes && n <= size_bytes - phys) {
        std::memcpy(out, bytes_.get() + phys, n);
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
        std::memcpy(bytes_.get() + phys, in, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        set_byte(phys + std::uint32_t(i), in[i]);
}

bool PhysicalMemory::contains(const volatile void* p) const
{
    const auto* b = reinterpret_cast<const volatile std::uint8_t*>(p);
    return b >= bytes_.get() && b < bytes_.get() + size_bytes;
}

std::uint32_t PhysicalMemory::physical(const volatile void* p) const
{
    if (!contains(p))
        return 0;
    return std::uint32_t(reinterpret_cast<const volatile std::uint8_t*>(p) - bytes_.get());
}

void* PhysicalMemory::reserve_static(std::uint32_t bytes)
{
    const std::uint32_t start = (static_next_ + 15) & ~15u;
    if (bytes > static_end - start)
        return nullptr;
    static_next_ = start + bytes;
    return bytes_.get() + start;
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
    return bytes_.get() + candidate;
}

bool PhysicalMemory::dos_free(void* block)
{
    if (!contains(block))
        return false;
    // Only a block's exact start is a key; a pointer into its middle frees nothing.
    return blocks_.erase(physical(block)) != 0;
}

}  // namespace bench
