#include "run/completion.h"

#include "console/console.h"
#include "hostadapter/commands.h"
#include "hostadapter/engine.h"
#include "hostadapter/status.h"
#include "run/program_start.h"

uint8_t hoststatus = 0;
uint8_t targstatus = 0;
uint8_t sensekey = 0;
uint8_t sensecode = 0;
uint8_t sensebyte14 = 0;
uint8_t ROMRAMMODE = 0;
uint8_t busyflag = 0;
// Holds an engine result at first, but the 0 or 1 of check_returncodes after the second try in
// check_mode.
int16_t rci = 0;

int check_returncodes(int8_t cmd)
{
    hoststatus = get_host_status(cmd);
    targstatus = get_targ_status(cmd);
    sensekey = 0;
    sensecode = 0;
    sensebyte14 = 0;
    if (targstatus == 0x02) {
        sensekey = get_sensekey(cmd);
        sensecode = get_sensecode(cmd);
        sensebyte14 = get_sensebyte14(cmd);
    }
    if (hoststatus == 0 && targstatus == 0)
        return 0;
    if (hoststatus == 0x11) {
        con_printf("\a\nSelection timeout: exiting QUORVEX");
        exitroutine();
    }
    ROMRAMMODE = RAM;
    if (sensekey == 2 && sensecode == 0x04 && busyflag == 0) {
        ROMRAMMODE = ROM;
        return 0;
    }
    if (sensekey == 5 && sensecode == 0x20) {
        con_printf("\nSecurity Access violation ... Or Invalid Command\n");
        con_printf("or check that on older drives that the MFG jumper is removed.\n");
        return 1;
    }
    con_printf("\nHost status = %02X, target status = %02X", hoststatus, targstatus);
    con_printf("\nSensekey = %02X, sensecode = %02X, sensebyte14 = %02X\n", sensekey, sensecode, sensebyte14);
    return 1;
}

void do_reset()
{
    reset();
    for (;;) {
        bool answered = true;
        for (int n = 0; n < 3 && answered; ++n) {
            rci = int16_t(exec6(0, 0, 0, 0, 0, 0));
            answered = rci == 0;
        }
        if (answered) {
            hoststatus = get_host_status(19);
            if (hoststatus != 0x11) {
                delaysec(1);
                return;
            }
            con_printf("\nSelection timeout after reset; hit escape to exit, or");
        } else {
            con_printf("\n\n\aTimeout executing test unit ready after reset; hit escape to exit, or");
        }
        con_printf("\n power drive off, [possibly install J6,9-10], power drive on again,");
        con_printf("\n and hit a key when drive is ready");
        inbyte = int8_t(get_key());
        if (inbyte == 0x1B)
            exitroutine();
    }
}

void check_mode()
{
    // A command that did not complete leaves the statuses of the one before.
    rci = exec6(0, 0, 0, 0, 0, 0);
    targstatus = get_targ_status(19);
    hoststatus = get_host_status(19);
    if (rci == 0 && targstatus == 0 && hoststatus == 0) {
        ROMRAMMODE = RAM;
    } else {
        if (exec6(0, 0, 0, 0, 0, 0) != 0) {
            con_printf("\nDrive not responding to test unit ready: exiting QUORVEX");
            exitroutine();
        }
        rci = int16_t(check_returncodes(19));
    }
    busyflag = 1;
}
