#include "hostadapter/exit.h"

#include "console/console.h"
#include "hostadapter/discovery.h"

uint8_t declined_retry_flag = 0;
uint8_t declined_verifications = 0;

void exitroutine(int status)
{
    if (status == RUN_DONE && (declined_retry_flag != 0 || declined_verifications != 0))
        status = RUN_FAILED;
    releaseAHA();
    restore_int_1C();
    dos_exit(status);
}
