// Issuing one drive command: a bad status is repeated once, and only the
// second attempt is judged and reported.
#include "drive/drive_commands.h"

#include "console/console.h"
#include "drive/completion.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "hostadapter/status.h"

uint8_t scsi_byte[10] = {};
uint8_t wrbuffer_mode = 0;
uint8_t wrbuffer_id = 0;
uint8_t wrbuffer_msb = 0;
uint8_t wrbuffer_nsb = 0;
uint8_t wrbuffer_lsb = 0;
uint16_t bufaddr = 0;

namespace {

int16_t run_once(const uint8_t* c, int length)
{
    if (length == 6)
        return exec6(c[0], c[1], c[2], c[3], c[4], c[5]);
    return exec10(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
}

}  // namespace

int issue_repeat_once(const uint8_t* cdb, int length)
{
    // A command that did not complete leaves the slot's statuses of the
    // command before it: they say nothing about this one.
    rci = run_once(cdb, length);
    if (rci != 0)
        return ISSUE_TIMEOUT;
    targstatus = get_targ_status(EXEC_SLOT);
    hoststatus = get_host_status(EXEC_SLOT);
    if (targstatus == 0 && hoststatus == 0)
        return ISSUE_DONE;
    rci = run_once(cdb, length);
    if (rci != 0)
        return ISSUE_TIMEOUT;
    return check_returncodes(EXEC_SLOT) != 0 ? ISSUE_ERROR : ISSUE_DONE;
}

int issue10(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
            uint8_t byte7, uint8_t byte8, uint8_t byte9)
{
    const uint8_t cdb[10] = {byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9};
    return issue_repeat_once(cdb, 10);
}

void exit_unless_done(int outcome, const char* timeout_text, const char* error_text, const char* name)
{
    if (outcome != ISSUE_TIMEOUT && outcome != ISSUE_ERROR)
        return;
    con_printf(outcome == ISSUE_TIMEOUT ? timeout_text : error_text, name);
    exitroutine();
}
