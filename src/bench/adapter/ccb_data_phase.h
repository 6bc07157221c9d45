// The data phase of one CCB: at most its data length, straight into or out
// of the PC's memory at its data pointer, checked against its direction bits
// (CCB byte 1 bits 4-3: 00 the target decides, 01 in, 10 out, 11 no data).
//
//   moved()     bytes moved so far
//   overrun()   the target tried to move more than the length, or data the
//               wrong way
//   underrun()  the direction is checked (01 or 10) and the target moved
//               fewer bytes than the length
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "bench/pc/memory.h"
#include "bench/scsi/scsi.h"

namespace bench {

enum class CcbDirection : std::uint8_t { target_decides = 0, in = 1, out = 2, none = 3 };

class CcbDataPhase : public DataPhase {
public:
    CcbDataPhase(PhysicalMemory& memory, std::uint32_t pointer, std::uint32_t length, CcbDirection direction);

    std::size_t capacity() const override { return length_; }
    std::size_t to_initiator(const std::uint8_t* src, std::size_t n) override;
    std::size_t from_initiator(std::uint8_t* dst, std::size_t n) override;
    // In the PC's memory itself, when the n bytes lie below its end.
    const std::uint8_t* from_initiator_in_place(std::size_t n) override;
    void give_back(std::size_t n) override { moved_ -= std::min(n, moved_); }

    std::size_t moved() const { return moved_; }
    bool overrun() const { return overrun_; }
    bool underrun() const;

private:
    // How many of n bytes may move the way `way` says.
    std::size_t take(std::size_t n, CcbDirection way);
    std::uint32_t address() const { return (pointer_ + std::uint32_t(moved_)) & 0xFFFFFF; }

    PhysicalMemory& memory_;
    std::uint32_t pointer_;
    std::size_t length_;
    CcbDirection direction_;
    std::size_t moved_ = 0;
    bool overrun_ = false;
};

}  // namespace bench
