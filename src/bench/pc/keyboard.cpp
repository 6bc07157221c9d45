/*
 * Passes keys in order from an unbounded queue of typed ones into the bounded buffer, from which
 * take() removes them.
 */
#include "bench/pc/keyboard.h"

#include "bench/pc/bios_keys.h"

namespace bench {

bool Keyboard::feed()
{
    bool moved = false;
    while (!typed_.empty() && buffer_.size() < buffer_keys) {
        // Counted on entering the buffer, not when typed, and the key is still queued as 0000h.
        if (typed_.front() == key_ctrl_break)
            ++breaks_;
        buffer_.push_back(typed_.front());
        typed_.pop_front();
        moved = true;
    }
    return moved;
}

int Keyboard::take_breaks()
{
    const int n = breaks_;
    breaks_ = 0;
    return n;
}

std::uint16_t Keyboard::take()
{
    // front() of an empty deque is undefined, hence the need for waiting() first.
    const std::uint16_t key = buffer_.front();
    buffer_.pop_front();
    return key;
}

}  // namespace bench
