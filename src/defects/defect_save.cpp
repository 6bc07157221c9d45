#include "defects/defect_save.h"

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "defects/file_name_prompt.h"
#include "defects/save_file.h"
#include "defects/three_copy_check.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/discovery.h"
#include "run/control_file.h"
#include "run/program_start.h"

namespace {

constexpr uint8_t KORVA_LISTS = 0x1E;  // READ DEFECT DATA byte 2: primary and grown lists, format 110b

void offer_track_image(const char* question)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    if (inbyte == 'Y') {
        save_dlist_flag = 3;
        return;
    }
    con_printf("Exiting Quorvex ");
    exitroutine();
}

}  // namespace

void save_dlist_krv()
{
    clear_buffer('B');
    setbuffer('B');
    bufaddr = 0;
    setbufferstart(bufaddr);
    con_printf("\nDo you wish to save defect list [Y/N]:");
    inbyte = get_key_upper();
    if (inbyte == 'N')
        return;
    read_file_name(dlistkrvfilename, "\nEnter filename for Defect List SAVELIST.KRV = default name :", "SAVELIST.KRV");
    const int outcome = issue10(READ_DEFECT_DATA, 0x00, KORVA_LISTS, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00);
    if (outcome == ISSUE_TIMEOUT) {
        con_printf("\nTimeout reading Defect list: Do you wish to try \n");
        offer_track_image("saving Defect list as a track image: [Y/N] ");
        return;
    }
    if (outcome == ISSUE_ERROR) {
        con_printf("\nError reading Defect list in korva format.\n");
        offer_track_image("Do you wish to try saving Defect list as a track image: [Y/N] ");
        return;
    }
    con_printf("...done reading Defect list\n");
    const uint16_t length = uint16_t(bufb[2] << 8 | bufb[3]);
    if (length == 0) {
        con_printf("\n Dlist length on drive = zero. Do you wish to continue, you will be prompted");
        con_printf("\n for a dlist to write to drive at the end of the download process [Y/N] :");
        inbyte = get_key_upper();
        if (inbyte == 'N')
            exitroutine();
        save_dlist_flag = 2;
        return;
    }
    // A list whose file would not fit 16 bits cannot be saved whole, and a
    // cut one would be written back as the drive's list.
    if (length > LONGEST_DEFECT_LIST) {
        con_printf("\nDefect list too long to save in korva format.\n");
        offer_track_image("Do you wish to try saving Defect list as a track image: [Y/N] ");
        return;
    }
    save_file_or_exit(dlistkrvfilename, 'B', uint32_t(length) + 4);
    save_dlist_flag = 1;
}

void save_dlist_trk()
{
    errorflag = 0;
    compareflag = 0;
    read_file_name(dlisttrkfilename, "\nEnter filename for Defect List SAVELIST.TRK = default name :", "SAVELIST.TRK");
    for (;;) {
        if (three_copy_check() && errorflag == 0) {
            con_printf("\n...done reading valid data for Defect list");
            if (buffer_is_blank('A', TRACK_FILE_BYTES))
                con_printf("\nThe defect list track read back holds only zeros\n");
            save_file_or_exit(dlisttrkfilename, 'A', TRACK_FILE_BYTES);
            save_dlist_flag = 5;
            return;
        }
        con_printf("...Invalid defect data read\n");
        con_printf(" Do you wish to retry saving dlist from ROM Y/N \n");
        inbyte = get_key_upper();
        if (inbyte != 'Y') {
            save_dlist_flag = 4;
            return;
        }
    }
}
