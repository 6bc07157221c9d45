// The BIOS keyboard: its type-ahead buffer of 16-bit keys (character code in
// the low byte, scan code in the high byte) and what is still being typed.
//
//   type(key)        a person presses a key; it waits its turn when the buffer
//                    is full
//   feed()           moves typed keys into the buffer while there is room;
//                    true when one moved
//   waiting()        service 01h: is a key in the buffer
//   take()           service 00h: the oldest key (the caller has made sure one waits)
// The buffer holds 15 keys, as the BIOS's 16-slot ring does.
#pragma once

#include <cstdint>
#include <deque>

namespace bench {

class Keyboard {
public:
    static constexpr std::size_t buffer_keys = 15;

    void type(std::uint16_t key) { typed_.push_back(key); }
    bool feed();
    bool waiting() const { return !buffer_.empty(); }
    std::uint16_t take();
    bool typing() const { return !typed_.empty(); }
    // Ctrl-Break presses that reached the buffer since last asked; the BIOS
    // answers each with INT 1Bh.
    int take_breaks();

private:
    std::deque<std::uint16_t> buffer_;
    std::deque<std::uint16_t> typed_;
    int breaks_ = 0;
};

}  // namespace bench
