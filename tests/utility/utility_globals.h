// The utility's globals as a fresh program has them.  They outlive one run in
// a test process, so every test starts with reset_utility_globals() (a test
// event listener calls it), and every start of the adapter library in a test
// with reset_adapter_library_globals().  A new global of the utility goes into its
// module's list here (or in control_file_globals.h), and nowhere else;
// every_global_is_reset.py fails the suite for one that is missing.
#pragma once

#include <gtest/gtest.h>

#include "buffers/buffers.h"
#include "console/console.h"
#include "console/viewer.h"
#include "defects/manufacture_data.h"
#include "defects/three_copy_check.h"
#include "drive/access_key.h"
#include "drive/code_verification.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/eeprom_access.h"
#include "drive/eeprom_update.h"
#include "drive/firmware_download.h"
#include "drive/read_write_channel.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "hostadapter/engine.h"
#include "hostadapter/exit.h"
#include "run/command_prompt.h"
#include "run/drive_selection.h"
#include "run/preparation.h"
#include "run/program_start.h"
#include "run_files/file_name_prompt.h"
#include "utility/control_file_globals.h"

// The adapter library's own globals: every run of initAHA starts from them.
inline const start_values& adapter_library_start_values()
{
    static const start_values values{
        // hostadapter/discovery.h
        baseport, statusport, commandport0, commandport1, dataport_out, dataport_in, interruptport, board_to_find, ha,
        num_host_adapters_found, active_ha, int_num, intmask, ha_ID, ha_type, firmwarerev_byte0, firmwarerev_byte1,
        ccb_addr, allbufptr, thistime, fulltimercount, lasttimercount, OLD_VECTOR,
        // hostadapter/engine.h
        ccb, mailbox, last_mb_out, last_mb_in, cmd_count, linked_cmd_count, loopcount, execution_passcount, errorcount,
        timeout,
        // hostadapter/commands.h
        targID, LUN, buffer_startaddress, wrap, linktocommand, data_length, commandstring,
        // buffers/buffers.h: where initAHA places the buffers, and the one a CCB is loaded with
        bufa, bufb, buffer};
    return values;
}

inline const start_values& other_start_values()
{
    static const start_values values{
        // console/console.h, parameters/parameters.h
        inbyte, update_flag, mycmds,
        // run/drive_selection.h
        ID, hostID,
        // run/command_prompt.h
        prompt_string, modebyte, flag, instring, blank_filename_string,
        // drive/completion.h
        hoststatus, targstatus, sensekey, sensecode, sensebyte14, ROMRAMMODE, busyflag, rci,
        // console/console.h
        tickcount, timercount, totaltickcount, SAVED_1C_VECTOR, SAVED_1B_VECTOR, SAVED_23H_VECTOR, normal_attribute,
        highlight_attribute, screenchar, attribute, inkey_low, inkey_hi, extended_scan,
        // hostadapter/exit.h
        declined_retry_flag, declined_verifications,
        // buffers/buffers.h
        startaddress, compare_length, bufa_ptr, bufb_ptr, num_bytes, data_ptr, buf_ptr, loaded_bytes, load_file_longer,
        // drive/
        access_key, code, reload_flag, copy1err, copy2err, copy3err, bufa_copy, bufb_copy, scsi_byte, wrbuffer_mode,
        wrbuffer_id, wrbuffer_msb, wrbuffer_nsb, wrbuffer_lsb, bufaddr, eeprombyte, addr_and_data, eeprom_byte_length,
        comparelength, primaryname, overlayname, rwch_length, save_adaptive_flag, test, bufptr,
        // drive/reserved_area_map.h
        manufacture_data_cyl, manufacture_data_head, primarycylcpy1, primarycylcpy2, primarycylcpy3, primaryheadcpy1,
        primaryheadcpy2, primaryheadcpy3, overlay1cylcpy1, overlay1cylcpy2, overlay1cylcpy3, overlay1headcpy1,
        overlay1headcpy2, overlay1headcpy3, overlay2cylcpy1, overlay2cylcpy2, overlay2cylcpy3, overlay2headcpy1,
        overlay2headcpy2, overlay2headcpy3, overlay3cylcpy1, overlay3cylcpy2, overlay3cylcpy3, overlay3headcpy1,
        overlay3headcpy2, overlay3headcpy3, configcylcpy1, configcylcpy2, configcylcpy3, configheadcpy1,
        configheadcpy2, configheadcpy3, defectlistcylcpy1, defectlistcylcpy2, defectlistcylcpy3, defectlistheadcpy1,
        defectlistheadcpy2, defectlistheadcpy3, rwchancylcpy1, rwchancylcpy2, rwchancylcpy3, rwchanheadcpy1,
        rwchanheadcpy2, rwchanheadcpy3, reserved_area_sectors_per_track, number_of_primarycode_sectors,
        number_of_overlaycode_sectors,
        // console/viewer.h, run/preparation.h
        bufferscreen, offset, row, col, eeprombyte41,
        // defects/
        manufacturefilename, save_mandata_flag, drive_serial_number, drive_serial_read, errorflag, compareflag,
        run_file_names};
    return values;
}

// Taken as the test program starts, before any test has run the utility.
inline const bool utility_start_values_taken =
    (control_file_start_values(), adapter_library_start_values(), other_start_values(), true);

inline void reset_adapter_library_globals() { adapter_library_start_values().restore(); }

inline void reset_utility_globals()
{
    reset_control_file_globals();
    reset_adapter_library_globals();
    other_start_values().restore();
}

// Every test of a binary that includes this starts from a fresh program's
// globals, whatever the tests before it left.
class ResetUtilityGlobals : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset_utility_globals(); }
};
inline const bool utility_globals_reset_per_test =
    (testing::UnitTest::GetInstance()->listeners().Append(new ResetUtilityGlobals), true);
