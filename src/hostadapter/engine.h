// The CCB and mailbox engine: posts a list of CCBs into outgoing mailboxes,
// starts the adapter, collects the completions from the incoming mailboxes and
// recovers from a time-out, a key press or a SCSI bus reset.  Also the two
// adapter resets.
#pragma once

#include <cstdint>

constexpr int NUM_CCBS = 20;
constexpr int NUM_MAILBOXES = 20;  // outgoing; as many incoming follow

// One command control block: the adapter's layout, then library space.
// Addresses and lengths are 3 bytes, most significant first.
struct ccb_record {
    uint8_t opcode;        // 0 initiator command
    uint8_t byte1;         // target ID bits 7-5, direction bits 4-3 (0), LUN bits 2-0
    uint8_t cmd_length;    // CDB length, 6 or 10
    uint8_t sense_length;  // request-sense allocation, FFh
    uint8_t data_length[3];
    uint8_t data_pointer[3];  // physical address of the data area
    uint8_t link_pointer[3];  // physical address of the next CCB of a linked command
    uint8_t link_id;
    uint8_t host_status;  // written by the adapter: 00h no error, 11h selection time-out
    uint8_t targ_status;  // written by the adapter: the target's status byte
    uint8_t byte16;
    uint8_t byte17;
    uint8_t command[12];  // the CDB; the adapter's sense bytes follow it directly
    uint8_t sense_data[256];
    struct {
        uint8_t seg_length[3];
        uint8_t seg_addr[3];
    } seg_list[16];  // scatter/gather list, not used in this system
    int8_t host_adapter;
};
static_assert(sizeof(ccb_record) == 383, "the CCB record is 383 bytes");

// Shared with the adapter by DMA: every access must reach memory.
extern volatile ccb_record* ccb;        // the 20 CCBs, named by their slot 0-19
extern volatile uint8_t (*mailbox)[4];  // 0-19 outgoing, 20-39 incoming: code, CCB address

extern uint8_t last_mb_out;  // outgoing mailbox used last (starts FFh: the first is 0)
extern uint8_t last_mb_in;   // incoming mailbox emptied last (starts 13h: scans from 20)

// Run parameters, set by execute_commandstring.
extern int8_t cmd_count;              // CCBs in the list minus 1
extern int8_t linked_cmd_count;       // further CCBs reached through command links
extern uint16_t loopcount;            // passes; 0 endless
extern uint32_t execution_passcount;  // completed passes
extern uint16_t errorcount;           // cleared, not used further
extern uint16_t timeout;              // in counts of timercount

// Results of execute_commands and wait_for_command_done, and so of exec6,
// exec10 and execute_commandstring.
constexpr int16_t ENGINE_DONE = 0;       // every command completed, with or without error
constexpr int16_t ENGINE_BUS_RESET = 1;  // the adapter saw a SCSI bus reset
constexpr int16_t ENGINE_TIMEOUT = 2;    // timercount passed timeout
constexpr int16_t ENGINE_KEY = 3;        // a key was pressed (and consumed)

// Results of do_no_timing.
constexpr int16_t NO_TIMING_ACTIVITY = 0;  // the interrupt flags show the adapter at work
constexpr int16_t NO_TIMING_TIMEOUT = 1;   // timercount passed timeout first
constexpr int16_t NO_TIMING_KEY = 2;       // a key waits, left unread

int16_t execute_commands(const uint8_t* cmd_list);  // the CCB numbers after the count byte
int16_t wait_for_command_done();
int16_t clear_active_commands();  // 0, or 1 when the SCSI bus reset step failed
int16_t softreset(int8_t busreset);
int16_t reset();         // hard reset with SCSI bus reset; 0, or 1 on self-test time-out
int16_t do_no_timing();  // NO_TIMING_ACTIVITY, NO_TIMING_TIMEOUT or NO_TIMING_KEY
