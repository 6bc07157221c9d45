// The utility as it stands after drive selection, for tests and fuzz targets
// that run one of its operations alone: the adapter ready, target 0, the
// 120-second time-out, the drive's power-up unit attention taken and the mode
// known (busyflag 1).  0, or initAHA's result when the adapter is not ready.
#pragma once

#include <cstdint>

#include "drive/completion.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"

inline int16_t start_as_after_drive_selection()
{
    const int16_t init = initAHA();
    if (init != 0)
        return init;
    settargID(0);
    set_timeout(120);
    exec6(0, 0, 0, 0, 0, 0);
    ROMRAMMODE = ROM;
    busyflag = 1;
    return 0;
}
