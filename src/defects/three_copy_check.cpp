#include "defects/three_copy_check.h"

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "drive/drive_commands.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"

uint16_t errorflag = 0;
uint8_t compareflag = 0;

namespace {

struct copy_read {
    uint8_t cylinder;
    uint8_t head;
    int8_t buf;
    const char* timeout_message;
    const char* error_message;
};

void read_copy(const copy_read& r)
{
    // Cleared before the read, so that a failed one cannot leave an earlier copy behind to be
    // compared as if it had just been read.
    clear_buffer(r.buf);
    setbuffer(r.buf);
    bufaddr = 0;
    setbufferstart(bufaddr);
    const int outcome = issue10(READ_RESERVED_SECTORS, 0x00, 0x00, r.cylinder, r.head, 0x00, 0x00, RESERVED_FLAGS,
                                reserved_area_sectors_per_track, 0x00);
    if (outcome == ISSUE_DONE)
        return;
    // A read that did not complete left the statuses of the command before
    // it and a buffer of zeros: it is a failed read, never a good one.
    errorflag = 1;
    if (outcome == ISSUE_TIMEOUT) {
        con_printf("%s", r.timeout_message);
        con_printf("\nDo you wish to exit [Y/N] ");
    } else {
        con_printf("%s", r.error_message);
        con_printf("\nDo you wish to exit QUORVEX [Y/N] ");
    }
    inbyte = get_key_upper();
    if (inbyte == 'Y')
        exitroutine();
}

bool copies_agree()
{
    compareflag = compbuf(0, WHOLE_BUFFER) == 0 ? 1 : 0;
    return compareflag == 1;
}

}  // namespace

// True speaks only of the comparison: two reads that brought nothing leave two buffers of zeros,
// which are equal, so errorflag has to be looked at as well.
bool three_copy_check()
{
    errorflag = 0;
    compareflag = 0;
    // The buffers must alternate B, A, B, A; two neighbouring reads into one buffer would
    // overwrite the copy still to be compared.
    const copy_read reads[4] = {
        {defectlistcylcpy1, defectlistheadcpy1, 'B', "\nTimeout reading first copy of Defect list: exiting QUORVEX",
         "\nError reading first copy Defect list:"},
        {defectlistcylcpy2, defectlistheadcpy2, 'A', "\nTimeout reading second copy of Defect list: exiting QUORVEX",
         "\nError reading second copy of Defect list:"},
        {defectlistcylcpy3, defectlistheadcpy3, 'B', "\nTimeout reading third copy of Defect list: exiting QUORVEX",
         "\nError reading third copy of Defect list:"},
        {defectlistcylcpy1, defectlistheadcpy1, 'A', "\nTimeout reading first copy of Defect list: exiting QUORVEX",
         "\nError reading first copy of Defect list:"},
    };
    read_copy(reads[0]);
    read_copy(reads[1]);
    if (!copies_agree())
        return false;
    read_copy(reads[2]);
    if (!copies_agree())
        return false;
    read_copy(reads[3]);
    return copies_agree();
}
