#include "run/restore_save.h"

#include <cstring>

#include "buffers/buffers.h"
#include "console/console.h"
#include "defects/defect_restore.h"
#include "defects/defect_save.h"
#include "defects/manufacture_data.h"
#include "drive/code_verification.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/firmware_download.h"
#include "drive/read_write_channel.h"
#include "drive/security_access.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "run/command_prompt.h"
#include "run/control_file.h"
#include "run/download_sequence.h"
#include "run/preparation.h"
#include "run/reserved_area_formatting.h"
#include "run_files/file_name_prompt.h"
#include "run_files/save_file.h"

namespace {

void reset_for_writing()
{
    do_reset();
    delaysec(1);
    set_security_access_ram();
}

[[noreturn]] void save_read_write_channel()
{
    if (!read_confirmed_read_write_copy()) {
        con_printf("\nNo copy of the read write parameters was confirmed: nothing saved\n");
        exitroutine();
    }
    con_printf("\nEnter filename to save Read Write channel parameters RWCHSAVE.DAT = default name :");
    get_line(rwconfigadaptivefilename, PARAMETER_FIELD_SIZE);
    if (!named(rwconfigadaptivefilename))
        std::strcpy(rwconfigadaptivefilename, "RWCHSAVE.DAT");
    // Zeros are worth a warning but do not stop the save, because the copy itself was confirmed
    // above.
    if (buffer_is_blank('A', rwch_length))
        con_printf("\nThe read write channel parameters read back hold only zeros\n");
    save_file_or_exit(rwconfigadaptivefilename, 'A', rwch_length);
    exitroutine(RUN_DONE);
}

}  // namespace

void restore_action()
{
    // The files the control file names for the restore: the manufacture
    // data asked for later must not be one of them.
    note_run_file(CHANNEL_FILE, rwconfigadaptivefilename);
    note_run_file(DEFECT_LIST_FILE, named(dlistkrvfilename) ? dlistkrvfilename : dlistbfifilename);
    if (!named(dlistkrvfilename) && !named(dlistbfifilename))
        note_run_file(TRACK_IMAGE_FILE, dlisttrkfilename);
    if (named(rwconfigadaptivefilename)) {
        con_printf("Restore read write channel parameters\n");
        reset_for_writing();
        overlayname = rwconfigadaptivefilename;
        if (read_write_file_wanted(rwconfigadaptivefilename)) {
            do
                write_read_write_copies();
            while (compare_code_reserved_area(READWRITE) != 0);
        }
        if (!named(dlisttrkfilename) && !named(dlistkrvfilename) && !named(dlistbfifilename))
            exitroutine(RUN_DONE);
    }
    if (named(dlistkrvfilename)) {
        con_printf("Restore defectlist in korva format\n");
        reset_for_writing();
        save_dlist_flag = DLIST_KRV_SAVED;
        if (write_dlist_krv() == 1)
            exitroutine();
    } else if (named(dlistbfifilename)) {
        con_printf("Restore defectlist in bytes from index format\n");
        reset_for_writing();
        save_dlist_flag = DLIST_KRV_SAVED;
        if (write_dlist_bfi() == 1)
            exitroutine();
    } else if (named(dlisttrkfilename)) {
        do_reset();
        delaysec(1);
        probe();
        track_image_write_loop("Do you want to retry writing Dlist to TRK: [Y/N] ");
    }
    // A no to retrying a failed write ends the run there, on that failure.
    exitroutine(manufacture_data_loop() == 1 ? RUN_DONE : RUN_FAILED);
}

void save_action()
{
    // This call does not return, so the defect list and manufacture data below are left out of a
    // read/write channel save.
    if (update_flag == saverwchannel)
        save_read_write_channel();
    if (ROMRAMMODE == RAM)
        do_reset();
    delaysec(1);
    save_defect_list_and_manufacture_data();
    exitroutine(RUN_DONE);
}
