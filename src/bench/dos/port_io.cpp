// The CPU's port I/O and the poll of a loop that only watches a counter:
// the points at which the bench lets devices, ticks and interrupts happen.
#include "bench/dos/dos.h"
#include "platform/platform.h"

using bench::Dos;
using bench::PollKind;

uint8_t port_in(uint16_t port)
{
    Dos& dos = Dos::current();
    dos.host().poll(PollKind::port_read);
    return dos.pc().io().read(port);
}

void port_out(uint16_t port, uint8_t value)
{
    Dos& dos = Dos::current();
    dos.pc().io().write(port, value);
    dos.host().activity();
}

void platform_poll() { Dos::current().host().poll(PollKind::counter_wait); }
