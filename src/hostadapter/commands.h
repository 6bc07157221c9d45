// Command strings and issue calls: a CDB loaded into a CCB together with the
// current target, logical unit and data buffer, and runs of command strings.
#pragma once

#include <cstdint>

#include "hostadapter/engine.h"  // exec6 and the other issue calls return the engine's results

// The command slot exec6 and exec10 load and run; its statuses and sense bytes
// are read from it afterwards.
constexpr int EXEC_SLOT = 19;

// ---- Settings captured when a CCB is loaded --------------------------------------
extern int8_t targID;                 // target SCSI ID, 0-7
extern int8_t LUN;                    // logical unit, 0
extern uint16_t buffer_startaddress;  // added to the buffer's physical address
extern int8_t wrap;                   // buffer-wrap mode of the test library, 0
extern int8_t linktocommand;          // CCB a linked command continues with
extern uint32_t data_length;          // working value of a CCB's data length

// The string exec6 and exec10 run: count - 1, the CCB numbers, the link count.
extern uint8_t commandstring[23];

int16_t exec6(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5);
int16_t exec10(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
               uint8_t byte7, uint8_t byte8, uint8_t byte9);
int loadccb6(int cmd, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5);
int loadccb10(int cmd, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5,
              uint8_t byte6, uint8_t byte7, uint8_t byte8, uint8_t byte9);
// Then num_cmds CCB numbers, each an int.
int fill_commandstring(uint8_t* cmdstring, int num_cmds, ...);
int16_t execute_commandstring(uint8_t* cmdlist, uint16_t executioncount);

int setbuffer(int8_t inbyte);
int setbufferstart(uint16_t inword);
int set_timeout(uint16_t inword);
int settargID(int8_t inbyte);  // 0 set, 1 outside 0-7 (unchanged)

int convert_command(int cmd);
int load_command_byte1(int cmd);
int convert_addresses_in_command(int cmd);
int set_up_data_length(int cmd);
