#include "hostadapter/engine.h"

#include "console/console.h"
#include "hostadapter/discovery.h"
#include "platform/platform.h"

volatile ccb_record* ccb = nullptr;
volatile uint8_t (*mailbox)[4] = nullptr;

uint8_t last_mb_out = 0xFF;
uint8_t last_mb_in = 0x13;

int8_t cmd_count = 0;
int8_t linked_cmd_count = 0;
uint16_t loopcount = 0;
uint32_t execution_passcount = 0;
uint16_t errorcount = 0;
uint16_t timeout = 3600;

namespace {

constexpr uint8_t CMD_START = 0x02;
constexpr uint8_t MBO_START = 0x01;
constexpr int FIRST_MB_IN = NUM_MAILBOXES;
constexpr int LAST_MB_IN = 2 * NUM_MAILBOXES - 1;

// Waits for the idle bit; 1 as soon as a key waits or timercount passes 1.
int wait_idle()
{
    while (!(port_in(statusport) & STATUS_IDLE))
        if (key_waiting() || timercount > 1)
            return 1;
    return 0;
}

}  // namespace

int16_t execute_commands(const uint8_t* cmd_list)
{
    // A list the mailboxes cannot hold, or naming a CCB that does not exist,
    // is not started: nothing is posted and it ends as a time-out would.
    if (cmd_count < 0 || cmd_count >= NUM_MAILBOXES)
        return ENGINE_TIMEOUT;
    for (int i = 0; i <= cmd_count; ++i)
        if (cmd_list[i] >= NUM_CCBS)
            return ENGINE_TIMEOUT;

    for (uint16_t pass = 0; loopcount == 0 || pass < loopcount; ++pass) {
        int mb = last_mb_out;
        for (int i = 0; i <= cmd_count; ++i) {
            mb = mb + 1 >= NUM_MAILBOXES ? 0 : mb + 1;
            const uint8_t* address = ccb_addr[cmd_list[i]];
            mailbox[mb][1] = address[0];
            mailbox[mb][2] = address[1];
            mailbox[mb][3] = address[2];
            mailbox[mb][0] = MBO_START;  // only once the address is in place
        }
        last_mb_out = uint8_t(mb);

        timercount = 0;
        tickcount = 0;
        totaltickcount = 0;

        switch (do_no_timing()) {
        case NO_TIMING_TIMEOUT: clear_active_commands(); return ENGINE_TIMEOUT;
        case NO_TIMING_KEY:
            readkey();
            clear_active_commands();
            return ENGINE_KEY;
        default: break;
        }

        const int16_t result = wait_for_command_done();
        if (result != ENGINE_DONE) {
            clear_active_commands();
            return result;
        }
    }
    return ENGINE_DONE;
}

int16_t do_no_timing()
{
    port_out(commandport1, CMD_START);
    for (;;) {
        if (port_in(interruptport) != 0)
            return NO_TIMING_ACTIVITY;
        if (timercount > timeout)
            return NO_TIMING_TIMEOUT;
        if (key_waiting())
            return NO_TIMING_KEY;
    }
}

int16_t wait_for_command_done()
{
    int taken = 0;
    int n = last_mb_in + 1;
    if (n < FIRST_MB_IN || n > LAST_MB_IN)
        n = FIRST_MB_IN;
    bool took = false;
    for (;;) {
        // Acknowledge the adapter's interrupt one scan step after taking a
        // completion, while others are still outstanding.
        const bool acknowledge = took;
        took = false;
        if (mailbox[n][0] != 0) {
            ++taken;
            last_mb_in = uint8_t(n);
            mailbox[n][0] = 0;
            took = true;
            if (taken > cmd_count + linked_cmd_count) {
                ++execution_passcount;
                clear_AHA_interrupts();
                return ENGINE_DONE;
            }
        }
        if (acknowledge)
            clear_AHA_interrupts();

        n = n + 1 > LAST_MB_IN ? FIRST_MB_IN : n + 1;

        if (timercount > timeout)
            return ENGINE_TIMEOUT;
        if (key_waiting()) {
            readkey();
            clear_active_commands();
            return ENGINE_KEY;
        }
        if (port_in(interruptport) == INTR_SCSI_RESET) {
            clear_AHA_interrupts();
            return ENGINE_BUS_RESET;
        }
    }
}

int16_t clear_active_commands()
{
    for (int i = 0; i < 2 * NUM_MAILBOXES; ++i)
        mailbox[i][0] = 0;
    clear_AHA_interrupts();
    return softreset(0);
}

int16_t softreset(int8_t)
{
    timercount = 0;
    if (wait_idle())
        return 1;
    port_out(commandport0, CTRL_SCSI_RESET);
    if (wait_idle())
        return 1;
    init_mailbox();
    clear_AHA_interrupts();
    return 0;
}

int16_t reset()
{
    port_in(statusport);
    port_out(commandport0, CTRL_HARD_SCSI_RESET);
    timercount = 0;
    while (port_in(statusport) & STATUS_SELFTEST)
        if (key_waiting() || timercount > 3)
            return 1;
    init_mailbox();
    return 0;
}
