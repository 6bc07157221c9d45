// The utility's globals as a fresh program has them.  They outlive one run in
// a test process, so every test that runs the utility's code starts with
// reset_utility_globals().  A new global of the utility goes into its
// module's list here (or in control_file_globals.h), and nowhere else.
#pragma once

#include "console/console.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"
#include "run/command_prompt.h"
#include "run/completion.h"
#include "run/drive_selection.h"
#include "run/program_start.h"
#include "utility/control_file_globals.h"

inline const start_values& other_start_values()
{
    static const start_values values{
        // run/program_start.h
        inbyte,
        // run/drive_selection.h
        ID, hostID, mycmds,
        // run/command_prompt.h
        prompt_string, modebyte, update_flag, flag, instring, blank_filename_string,
        // run/completion.h
        hoststatus, targstatus, sensekey, sensecode, sensebyte14, ROMRAMMODE, busyflag, rci,
        // console/console.h
        tickcount, timercount, totaltickcount, SAVED_1C_VECTOR, SAVED_1B_VECTOR, SAVED_23H_VECTOR, normal_attribute,
        highlight_attribute, screenchar, attribute, inkey_low, inkey_hi, extended_scan,
        // hostadapter/discovery.h
        baseport, statusport, commandport0, commandport1, dataport_out, dataport_in, interruptport, board_to_find, ha,
        num_host_adapters_found, active_ha, int_num, intmask, ha_ID, ha_type, firmwarerev_byte0, firmwarerev_byte1,
        ccb_addr, allbufptr, bufa, bufb, thistime, fulltimercount, lasttimercount, OLD_VECTOR,
        // hostadapter/engine.h
        ccb, mailbox, last_mb_out, last_mb_in, cmd_count, linked_cmd_count, loopcount, execution_passcount, errorcount,
        timeout,
        // hostadapter/commands.h
        targID, LUN, buffer, buffer_startaddress, wrap, linktocommand, data_length, commandstring};
    return values;
}

// Taken as the test program starts, before any test has run the utility.
inline const bool utility_start_values_taken = (control_file_start_values(), other_start_values(), true);

inline void reset_utility_globals()
{
    reset_control_file_globals();
    other_start_values().restore();
}
