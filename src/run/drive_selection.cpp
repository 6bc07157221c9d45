#include "run/drive_selection.h"

#include "console/console.h"
#include "drive/completion.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"
#include "parameters/parameters.h"
#include "run/program_start.h"

uint8_t ID = 0;
uint8_t hostID = 0;

void select_drive()
{
    con_printf("\n\nEnter drive SCSI ID [0-7: default = 0], or escape to exit ");
    for (;;) {
        inbyte = int8_t(get_key_echo());
        if (inbyte == ESCAPE)
            exitroutine();
        // A key outside 0 to 7, Enter included, gives the default 0, while '5' gives 5.
        ID = (inbyte >= '0' && inbyte <= '7') ? uint8_t(inbyte - '0') : 0;
        hostID = get_host_ID();
        if (ID == hostID) {
            con_printf("\n\aDrive ID = %d, host ID = %d; drive must be different", ID, hostID);
            con_printf("\nHit escape to exit; or enter drive ID again");
            continue;
        }
        rci = int16_t(settargID(int8_t(ID)));
        rci = int16_t(set_timeout(120));
        // Six zero bytes are the TEST UNIT READY command, which moves no data.
        rci = int16_t(loadccb6(0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00));
        rci = int16_t(fill_commandstring(mycmds, 3, 0, 0, 0));
        rci = int16_t(execute_commandstring(mycmds, 1));
        if (rci == ENGINE_TIMEOUT) {
            con_printf("\nTimeout [10 seconds] executing test unit ready: exiting test");
            exitroutine();
        }
        hoststatus = get_host_status(0);
        if (hoststatus == HOST_SELECTION_TIMEOUT) {
            con_printf("\n\aSelection timeout on third test unit ready with drive ID %d", ID);
            con_printf("\nHit escape to exit; or enter drive ID again ");
            continue;
        }
        return;
    }
}
