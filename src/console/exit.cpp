// The one orderly way out of the program.
#include "console/console.h"
#include "hostadapter/discovery.h"

void exitroutine(int status)
{
    releaseAHA();
    restore_int_1C();
    dos_exit(status);
}
