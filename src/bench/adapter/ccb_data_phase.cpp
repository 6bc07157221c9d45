#include "bench/adapter/ccb_data_phase.h"

#include <algorithm>

namespace bench {

// With direction none the length becomes 0, so a single byte offered already counts as an overrun.
CcbDataPhase::CcbDataPhase(PhysicalMemory& memory, std::uint32_t pointer, std::uint32_t length, CcbDirection direction)
    : memory_(memory), pointer_(pointer), length_(direction == CcbDirection::none ? 0 : length), direction_(direction)
{
}

std::size_t CcbDataPhase::to_initiator(const std::uint8_t* src, std::size_t n)
{
    const std::size_t m = take(n, CcbDirection::in);
    memory_.write(address(), src, m);
    // Advanced after the copy, because address() is computed from moved_.
    moved_ += m;
    return m;
}

std::size_t CcbDataPhase::from_initiator(std::uint8_t* dst, std::size_t n)
{
    const std::size_t m = take(n, CcbDirection::out);
    memory_.read(address(), dst, m);
    moved_ += m;
    return m;
}

const std::uint8_t* CcbDataPhase::from_initiator_in_place(std::size_t n)
{
    const bool against = direction_ != CcbDirection::target_decides && direction_ != CcbDirection::out;
    const std::uint32_t at = address();
    if (against || n > length_ - moved_ || at >= PhysicalMemory::size_bytes || n > PhysicalMemory::size_bytes - at)
        return nullptr;
    moved_ += n;
    return memory_.host(at);
}

bool CcbDataPhase::underrun() const
{
    const bool checked = direction_ == CcbDirection::in || direction_ == CcbDirection::out;
    return checked && moved_ < length_;
}

std::size_t CcbDataPhase::take(std::size_t n, CcbDirection way)
{
    const bool against =
        direction_ != CcbDirection::target_decides && direction_ != CcbDirection::none && direction_ != way;
    // With length 512 and 500 moved, an offer of 36 bytes moves 12 and sets overrun_.
    const std::size_t m = against ? 0 : std::min(n, length_ - moved_);
    if (m < n)
        overrun_ = true;
    return m;
}

}  // namespace bench
