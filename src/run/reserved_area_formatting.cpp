#include "run/reserved_area_formatting.h"

#include "console/answer.h"
#include "console/console.h"
#include "defects/defect_restore.h"
#include "defects/defect_save.h"
#include "defects/defect_verify.h"
#include "defects/manufacture_data.h"
#include "drive/code_verification.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/firmware_download.h"
#include "drive/security_access.h"
#include "hostadapter/exit.h"
#include "run/command_prompt.h"
#include "run/control_file.h"
#include "run/download_sequence.h"
#include "run/preparation.h"
#include "run/program_start.h"

namespace {

bool yes_to(const char* question)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    return inbyte == 'Y';
}

// The manufacture-data loop after the format; when the data did not go
// back, the operator is told which file holds them.
void put_manufacture_data_back()
{
    if (manufacture_data_loop() == 0 && named(manufacturefilename))
        con_printf("\nThe manufacture data are kept in %s\n", manufacturefilename);
}

// States 1 and 5 hold a file of the list; state 2 is a list of length zero,
// which the format cannot take away.
bool defect_list_kept() { return save_dlist_flag == DLIST_KRV_SAVED || save_dlist_flag == DLIST_LENGTH_ZERO || save_dlist_flag == DLIST_TRK_SAVED; }

void confirm_formatting_without_copies()
{
    if (defect_list_kept() && save_mandata_flag != 0)
        return;
    if (!defect_list_kept())
        con_printf("\nThe defect list has no saved copy: formatting will lose it");
    if (save_mandata_flag == 0)
        con_printf("\nThe manufacture data have no saved copy: formatting will lose them");
    if (!yes_to("\nDo you wish to format the reserved areas anyway [Y/N] "))
        exitroutine();
    con_printf("\n");
}

}  // namespace

void save_before_formatting()
{
    if (ROMRAMMODE == RAM) {
        do_reset();
    } else {
        if (!named(korvafilename))
            primary_missing_exit();
        primaryname = korvafilename;
        download_and_execute_primary();
        probe();
    }
    save_defect_list_and_manufacture_data();
    confirm_formatting_without_copies();
}

void save_defect_list_and_manufacture_data()
{
    set_security_access_ram();
    probe();
    save_dlist_krv();
    if (save_dlist_flag == DLIST_TRACK_ASKED) {
        set_security_access_rom();
        save_dlist_trk();
    }
    save_manufacture_data();
}

void format_reserved_areas()
{
    set_security_access_ram();
    probe();
    con_printf("\nformating reserved areas:");
    // Any command that did not complete, a bus reset or a key included, has
    // not formatted the areas to their end.
    const int outcome = issue10(FORMAT_RESERVED_AREAS, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    exit_unless_done(outcome, "\nTimeout formating reserved areas: exiting QUORVEX",
                     "\nError formating reserved areas: exiting QUORVEX");
    con_printf("\nFinished formating reserved areas:\n");
    if (update_flag == virgin && named(korvafilename)) {
        primaryname = korvafilename;
        download_and_execute_primary();
    }
}

void put_saved_data_back()
{
    do_reset();
    probe();
    if (save_dlist_flag == DLIST_KRV_SAVED || save_dlist_flag == DLIST_LENGTH_ZERO) {
        set_security_access_ram();
        probe();
        if (write_dlist_krv() == 1) {
            // The run ends without the list, but the manufacture track was
            // formatted too: its saved data go back first.
            if (save_mandata_flag != 0)
                put_manufacture_data_back();
            exitroutine();
        }
    }
    if (save_dlist_flag == DLIST_TRK_SAVED)
        track_image_write_loop("Do you want to retry writing Dlist to ROM: [Y/N] ");
    // The manufacture data track was formatted whatever became of the list.
    if (save_dlist_flag != DLIST_NOT_SAVED || save_mandata_flag != 0)
        put_manufacture_data_back();
}

void track_image_write_loop(const char* question)
{
    for (;;) {
        do {
            set_security_access_ram();
            probe();
            reload_flag = 0;
            if (write_dlist_trk() != 0)
                return;
        } while (reload_flag == 1 && yes_to(question));
        if (reload_flag == 1)
            declined_retry_flag = 1;
        verify_dlist_trk();
        if (save_dlist_flag != DLIST_COPIES_DISAGREE)
            return;
        save_dlist_flag = DLIST_TRK_SAVED;
        if (!yes_to(question)) {
            declined_retry_flag = 1;
            return;
        }
    }
}

int manufacture_data_loop()
{
    for (;;) {
        do_reset();
        probe();
        set_security_access_ram();
        reload_flag = 0;
        write_manufacture_data();
        if (reload_flag == 0)
            return 1;
        if (!yes_to("\nDo you wnat to retry writing the manufacturing data? [Y/N}")) {
            declined_retry_flag = 1;
            return 0;
        }
    }
}
