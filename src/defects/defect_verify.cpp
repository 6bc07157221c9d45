#include "defects/defect_verify.h"

#include "console/answer.h"
#include "console/console.h"
#include "defects/three_copy_check.h"
#include "run/control_file.h"
#include "run/program_start.h"

void verify_dlist_trk()
{
    for (;;) {
        if (three_copy_check()) {
            con_printf(errorflag == 1 ? "\n...Invalid defect data read"
                                      : "\n...done reading valid data for Defect list");
            return;
        }
        con_printf("...Invalid defect data read\n");
        con_printf(" Do you wish to retry verifying dlist from ROM Y/N \n");
        inbyte = get_key_upper();
        if (inbyte != 'Y') {
            save_dlist_flag = 6;
            return;
        }
    }
}
