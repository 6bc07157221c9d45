// The one orderly way out of the program.
#include "console/console.h"
#include "hostadapter/discovery.h"

void exitroutine()
{
    free_buffers();
    mask_DMA_channel();
    restore_int_vector(uint8_t(int_num));
    restore_int_1C();
    dos_exit(0);
}
