// Memory for the program: storage in its own image, DOS memory blocks
// (services 48h and 49h) and the physical addresses the adapter's DMA uses.
#include "bench/dos/dos.h"
#include "platform/platform.h"

namespace {

bench::PhysicalMemory& memory() { return bench::Dos::current().pc().memory(); }

constexpr int dos_insufficient_memory = 8;
constexpr int dos_invalid_block = 9;

}  // namespace

void* dma_static_storage(uint32_t bytes) { return memory().reserve_static(bytes); }

int dos_allocate(uint32_t paragraphs, void** block)
{
    void* p = memory().dos_allocate(paragraphs);
    if (!p)
        return dos_insufficient_memory;
    *block = p;
    return 0;
}

int dos_free(void* block) { return memory().dos_free(block) ? 0 : dos_invalid_block; }

uint32_t physical_address(const volatile void* p) { return memory().physical(p); }
