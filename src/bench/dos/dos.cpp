// The Dos a bench keeps for its PC: the program's start on its thread, the
// Dos answering there, and the vector table a PC starts with, the handlers
// the BIOS and DOS install in it.  What the program calls of DOS and the
// BIOS is in the service files.
#include "bench/dos/dos.h"

#include "bench/pc/pic.h"
#include "platform/platform.h"

namespace bench {

namespace {

thread_local Dos* current_dos = nullptr;

void iret() {}

// DOS's Ctrl-Break handler only notes the break; DOS acts on it at its next
// console call.
void dos_break_key() { Dos::current().state().break_flag = true; }

// An interrupt nobody claimed: the BIOS acknowledges it at both controllers.
void bios_unclaimed_irq()
{
    port_out(InterruptControllers::secondary_port, InterruptControllers::non_specific_eoi);
    port_out(InterruptControllers::primary_port, InterruptControllers::non_specific_eoi);
}

}  // namespace

void Dos::start_program(const std::vector<std::string>& args)
{
    std::string tail;
    for (const std::string& a : args)
        tail += " " + a;
    if (tail.size() > max_tail_chars)
        tail.resize(max_tail_chars);
    state_ = DosState{};
    state_.psp_tail[0] = std::uint8_t(tail.size());
    std::copy(tail.begin(), tail.end(), state_.psp_tail.begin() + 1);
    state_.psp_tail[1 + tail.size()] = '\r';
    current_dos = this;
}

Dos& Dos::current() { return *current_dos; }

std::array<InterruptHandler, 256> startup_vectors()
{
    std::array<InterruptHandler, 256> v;
    v.fill(iret);
    for (int n = 0x08; n <= 0x0F; ++n)
        v[std::size_t(n)] = bios_unclaimed_irq;
    for (int n = 0x70; n <= 0x77; ++n)
        v[std::size_t(n)] = bios_unclaimed_irq;
    v[0x1B] = dos_break_key;
    v[0x23] = dos_terminate_on_ctrl_c;
    return v;
}

}  // namespace bench
