// The utility's run: one straight pass from start to the chosen action.
#include "run/main.h"

#include "hostadapter/exit.h"
#include "run/command_prompt.h"
#include "run/control_file.h"
#include "run/download_sequence.h"
#include "run/drive_selection.h"
#include "run/preparation.h"
#include "run/program_start.h"
#include "run/restore_save.h"

int quorvex_main(int argc, char** argv)
{
    program_start();
    select_drive();
    choose_control_file(argc, argv);
    load_control_file();
    command_prompt();
    // restore_action and save_action do not return, so the exit at the bottom is reached only when
    // download_sequence comes back or when update_flag matches none of the tests. An unmatched
    // flag skips the preparation too, since prepare_drive stands inside each branch.
    if (update_flag == virgin || update_flag == update || update_flag == configure) {
        prepare_drive();
        download_sequence();
    }
    if (update_flag == restorefile) {
        prepare_drive();
        restore_action();
    }
    if (update_flag == savedefect || update_flag == saverwchannel) {
        prepare_drive();
        save_action();
    }
    exitroutine();
}
