#include "hostadapter/commands.h"

#include <cstdarg>

#include "buffers/buffers.h"
#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"
#include "platform/platform.h"

int8_t targID = 0;
int8_t LUN = 0;
uint16_t buffer_startaddress = 0;
int8_t wrap = 0;
int8_t linktocommand = 0;
uint32_t data_length = 0;

uint8_t commandstring[23];

namespace {

constexpr uint8_t NO_CCB = 0xFF;

void put24(volatile uint8_t* field, uint32_t value)
{
    field[0] = uint8_t(value >> 16);
    field[1] = uint8_t(value >> 8);
    field[2] = uint8_t(value);
}

uint32_t get24(const volatile uint8_t* field) { return uint32_t(field[0]) << 16 | uint32_t(field[1]) << 8 | field[2]; }

// The CDB's control byte is its last; bits 0-1 ask for command linking.
bool links(int cmd)
{
    int length = ccb[cmd].cmd_length;
    if (length < 1)
        length = 1;
    if (length > 12)
        length = 12;
    return (ccb[cmd].command[length - 1] & 0x03) != 0;
}

// The CCB whose address a link pointer holds, or -1 when none has it.
int linked_ccb(int cmd)
{
    const uint32_t target = get24(ccb[cmd].link_pointer);
    for (int i = 0; i < NUM_CCBS; ++i)
        if (get24(ccb_addr[i]) == target)
            return i;
    return -1;
}

// Links followed from a listed CCB.  A chain stops at a pointer that names no
// CCB, and after as many links as there are CCBs (a chain that loops).
int count_links(int cmd)
{
    int count = 0;
    while (cmd >= 0 && count < NUM_CCBS && links(cmd)) {
        ++count;
        cmd = linked_ccb(cmd);
    }
    return count;
}

void load_cdb(int cmd, const uint8_t* bytes, uint8_t length)
{
    for (int i = 0; i < length; ++i)
        ccb[cmd].command[i] = bytes[i];
    ccb[cmd].cmd_length = length;
}

// The one command just loaded into the exec slot, run once.
int16_t run_exec_slot()
{
    fill_commandstring(commandstring, 1, EXEC_SLOT);
    return execute_commandstring(commandstring, 1);
}

}  // namespace

int16_t exec6(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5)
{
    loadccb6(EXEC_SLOT, byte0, byte1, byte2, byte3, byte4, byte5);
    return run_exec_slot();
}

int16_t exec10(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
               uint8_t byte7, uint8_t byte8, uint8_t byte9)
{
    loadccb10(EXEC_SLOT, byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9);
    return run_exec_slot();
}

int loadccb6(int cmd, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5)
{
    const uint8_t cdb[6] = {byte0, byte1, byte2, byte3, byte4, byte5};
    load_cdb(cmd, cdb, 6);
    convert_command(cmd);
    return 0;
}

int loadccb10(int cmd, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5,
              uint8_t byte6, uint8_t byte7, uint8_t byte8, uint8_t byte9)
{
    const uint8_t cdb[10] = {byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9};
    load_cdb(cmd, cdb, 10);
    convert_command(cmd);
    return 0;
}

int fill_commandstring(uint8_t* cmdstring, int num_cmds, ...)
{
    // A count outside 1-20 makes the string one CCB that does not exist and
    // no links, within the three bytes a one-CCB string has: running it posts
    // nothing (execute_commands refuses an unknown CCB).
    if (num_cmds < 1 || num_cmds > NUM_CCBS) {
        cmdstring[0] = 0;
        cmdstring[1] = NO_CCB;
        cmdstring[2] = 0;
        return 0;
    }
    cmdstring[0] = uint8_t(num_cmds - 1);
    std::va_list args;
    va_start(args, num_cmds);
    for (int i = 1; i <= num_cmds; ++i)
        cmdstring[i] = uint8_t(va_arg(args, int));
    va_end(args);

    int link_count = 0;
    for (int i = 1; i <= num_cmds; ++i)
        if (cmdstring[i] < NUM_CCBS)
            link_count += count_links(cmdstring[i]);
    cmdstring[num_cmds + 1] = uint8_t(link_count);
    linked_cmd_count = int8_t(link_count);
    return 0;
}

int16_t execute_commandstring(uint8_t* cmdlist, uint16_t executioncount)
{
    cmd_count = int8_t(cmdlist[0]);
    // Only a count the mailboxes can hold has its link count where expected.
    linked_cmd_count = cmd_count >= 0 && cmd_count < NUM_MAILBOXES ? int8_t(cmdlist[cmd_count + 2]) : 0;
    loopcount = executioncount;
    execution_passcount = 0;
    errorcount = 0;
    return execute_commands(cmdlist + 1);
}

int setbuffer(int8_t inbyte)
{
    buffer = inbyte;
    return 0;
}

int setbufferstart(uint16_t inword)
{
    buffer_startaddress = inword;
    return 0;
}

int set_timeout(uint16_t inword)
{
    timeout = inword;
    return 0;
}

int settargID(int8_t inbyte)
{
    if (inbyte < 0 || inbyte > 7)
        return 1;
    targID = inbyte;
    return 0;
}

int convert_command(int cmd)
{
    ccb[cmd].opcode = 0;
    load_command_byte1(cmd);
    convert_addresses_in_command(cmd);
    data_length = buffer == 'D' ? 2 * BUFFER_BYTES : BUFFER_BYTES;
    set_up_data_length(cmd);
    return 0;
}

int load_command_byte1(int cmd)
{
    ccb[cmd].byte1 = uint8_t(targID * 32 + LUN + 0);
    return 0;
}

int convert_addresses_in_command(int cmd)
{
    const uint8_t* start = buffer_of(buffer);
    put24(ccb[cmd].data_pointer, physical_address(start) + buffer_startaddress);
    if (!links(cmd))
        return 0;
    if (linktocommand < 0 || linktocommand >= NUM_CCBS)
        linktocommand = 0;
    put24(ccb[cmd].link_pointer, get24(ccb_addr[linktocommand]));
    return 0;
}

int set_up_data_length(int cmd)
{
    put24(ccb[cmd].data_length, data_length);
    return 0;
}
