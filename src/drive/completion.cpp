#include "drive/completion.h"

#include "console/console.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/engine.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"

uint8_t hoststatus = 0;
uint8_t targstatus = 0;
uint8_t sensekey = 0;
uint8_t sensecode = 0;
uint8_t sensebyte14 = 0;
uint8_t ROMRAMMODE = 0;
uint8_t busyflag = 0;
int16_t rci = 0;

namespace {

// The sense answers the verdict tells apart.
constexpr uint8_t SENSE_NOT_READY = 0x02;
constexpr uint8_t SENSE_UNIT_ATTENTION = 0x06;
constexpr uint8_t ASC_LOGICAL_UNIT_NOT_READY = 0x04;
constexpr uint8_t SENSE_ILLEGAL_REQUEST = 0x05;
constexpr uint8_t ASC_INVALID_OPERATION_CODE = 0x20;

int16_t test_unit_ready() { return exec6(TEST_UNIT_READY, 0x00, 0x00, 0x00, 0x00, 0x00); }

bool unit_attention()
{
    return get_targ_status(EXEC_SLOT) == TARGET_CHECK_CONDITION && (get_sensekey(EXEC_SLOT) & 0x0F) == SENSE_UNIT_ATTENTION;
}

// How many unit attentions in a row the mode check takes as the drive's
// news (a reset, a power cycle) before it judges the answer as it is.
constexpr int UNIT_ATTENTIONS_PASSED = 3;

}  // namespace

int check_returncodes(int8_t cmd)
{
    hoststatus = get_host_status(cmd);
    targstatus = get_targ_status(cmd);
    sensekey = 0;
    sensecode = 0;
    sensebyte14 = 0;
    if (targstatus == TARGET_CHECK_CONDITION) {
        sensekey = get_sensekey(cmd);
        sensecode = get_sensecode(cmd);
        sensebyte14 = get_sensebyte14(cmd);
    }
    if (hoststatus == 0 && targstatus == 0)
        return 0;
    if (hoststatus == HOST_SELECTION_TIMEOUT) {
        con_printf("\a\nSelection timeout: exiting QUORVEX");
        exitroutine();
    }
    ROMRAMMODE = RAM;
    if (sensekey == SENSE_NOT_READY && sensecode == ASC_LOGICAL_UNIT_NOT_READY && busyflag == 0) {
        ROMRAMMODE = ROM;
        return 0;
    }
    if (sensekey == SENSE_ILLEGAL_REQUEST && sensecode == ASC_INVALID_OPERATION_CODE) {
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
            rci = test_unit_ready();
            answered = rci == ENGINE_DONE;
        }
        if (answered) {
            hoststatus = get_host_status(EXEC_SLOT);
            if (hoststatus != HOST_SELECTION_TIMEOUT) {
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
        if (inbyte == ESCAPE)
            exitroutine();
    }
}

void check_mode()
{
    // A command that did not complete leaves the statuses of the one before.
    rci = test_unit_ready();
    targstatus = get_targ_status(EXEC_SLOT);
    hoststatus = get_host_status(EXEC_SLOT);
    if (rci == ENGINE_DONE && targstatus == 0 && hoststatus == 0) {
        ROMRAMMODE = RAM;
    } else {
        // A unit attention tells of something that befell the drive (a
        // reset, a power cycle), not its mode, and is told once: the next
        // TEST UNIT READY gives the mode.
        for (int n = 0; n <= UNIT_ATTENTIONS_PASSED; ++n)
            if (test_unit_ready() != ENGINE_DONE) {
                con_printf("\nDrive not responding to test unit ready: exiting QUORVEX");
                exitroutine();
            } else if (!unit_attention()) {
                break;
            }
        rci = int16_t(check_returncodes(EXEC_SLOT));
        // A drive that answers the second one (after the unit attention of
        // a power cycle or a reset) is as ready as one that answers the first.
        if (hoststatus == 0 && targstatus == 0)
            ROMRAMMODE = RAM;
    }
    busyflag = 1;
}
