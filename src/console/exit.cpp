// The one orderly way out of the program.
#include "console/console.h"
#include "hostadapter/discovery.h"

void exitroutine()
{
    releaseAHA();
    restore_int_1C();
    dos_exit(0);
}
