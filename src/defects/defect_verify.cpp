#include "defects/defect_verify.h"

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "defects/three_copy_check.h"
#include "parameters/parameters.h"

namespace {

// Copies that agree with each other can still all differ from the file (a
// drive that stores the same wrong bytes each time): copy 1, in buffer A
// after the check, must be the file's image.
bool copy_is_the_file()
{
    clear_buffer('B');
    if (load_buffer_file(dlisttrkfilename, 'B', 0, WHOLE_BUFFER) == 0 && compbuf(0, WHOLE_BUFFER) == 0)
        return true;
    con_printf("\nThe defect list track read back differs from %s\n", dlisttrkfilename);
    return false;
}

}  // namespace

void verify_dlist_trk()
{
    for (;;) {
        // A check whose reads failed is reported as invalid as it stands.
        if (three_copy_check() && (errorflag == 1 || copy_is_the_file())) {
            con_printf(errorflag == 1 ? "\n...Invalid defect data read"
                                      : "\n...done reading valid data for Defect list");
            return;
        }
        con_printf("...Invalid defect data read\n");
        con_printf(" Do you wish to retry verifying dlist from ROM Y/N \n");
        inbyte = get_key_upper();
        if (inbyte != 'Y') {
            save_dlist_flag = DLIST_COPIES_DISAGREE;
            return;
        }
    }
}
