// The BIOS's time of day: the tick count the timer interrupt keeps in the
// BIOS data area.
#include "bench/dos/dos.h"
#include "platform/platform.h"

uint32_t bios_tick_count() { return bench::Dos::current().pc().bios_ticks(); }
