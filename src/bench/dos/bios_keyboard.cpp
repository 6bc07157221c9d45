// The BIOS keyboard services (INT 16h): a read waits at a poll point, so
// the bench idles the host while nothing is typed.
#include "bench/dos/dos.h"
#include "platform/platform.h"

using bench::Dos;
using bench::PollKind;

uint16_t bios_read_key()
{
    Dos& dos = Dos::current();
    while (!dos.pc().keyboard().waiting())
        dos.host().poll(PollKind::key_read);
    return dos.pc().keyboard().take();
}

bool bios_key_waiting()
{
    Dos& dos = Dos::current();
    dos.host().poll(PollKind::key_test);
    return dos.pc().keyboard().waiting();
}
