#include "defects/defect_save.h"

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "defects/manufacture_data.h"
#include "defects/three_copy_check.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"
#include "run_files/file_name_prompt.h"
#include "run_files/save_file.h"
#include "run_files/write_back_record.h"

namespace {

void offer_track_image(const char* question)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    if (inbyte == 'Y') {
        save_dlist_flag = DLIST_TRACK_ASKED;
        return;
    }
    con_printf("Exiting Quorvex ");
    exitroutine();
}

// The same after a read of the list that failed: the list is kept, as a
// track image, but not in the format the action was asked for, so the run
// that goes on to its end is no success (as after a declined retry).
void offer_track_image_for_a_failed_read(const char* question)
{
    offer_track_image(question);
    declined_retry_flag = 1;
}

// A list file of L + 4 bytes, L not zero and small enough to write back.
bool whole_korva_file(const char* name)
{
    bool blank = true;
    uint8_t header[4];
    const long bytes = saved_file_facts(name, blank, header);
    // The length is stored high byte first: header bytes 00h 10h mean 16 descriptor bytes and call
    // for a file of exactly 20.
    const uint16_t length = uint16_t(header[2] << 8 | header[3]);
    return length != 0 && length <= LONGEST_DEFECT_LIST && bytes == long(length) + 4;
}

// The list is read twice, into B and then A, and taken only when the two
// agree: a read that came back changed with good status would otherwise be
// saved, formatted over and written back as the drive's list.
int read_defect_list_twice()
{
    const int first = read_korva_lists('B');
    if (first != ISSUE_DONE)
        return first;
    const int second = read_korva_lists('A');
    if (second != ISSUE_DONE)
        return second;
    // Both buffers were zero-filled before their reads, so comparing them whole also catches a
    // read that brought more or fewer bytes. Buffer B still holds the first read for the caller to
    // save.
    return compbuf(0, WHOLE_BUFFER) == 0 ? ISSUE_DONE : READS_DIFFER;
}

}  // namespace

int read_korva_lists(int8_t buf)
{
    clear_buffer(buf);
    setbuffer(buf);
    // The two FFh bytes are the allocation length, letting the drive return up to 65,535 bytes.
    const int outcome = issue10(READ_DEFECT_DATA, 0x00, KORVA_LISTS, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00);
    // Done before the outcome is looked at, so a failed read also leaves buffer B selected.
    setbuffer('B');
    return outcome;
}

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
    read_file_name(DEFECT_LIST_FILE, dlistkrvfilename,
                   "\nEnter filename for Defect List SAVELIST.KRV = default name :", "SAVELIST.KRV");
    const int outcome = read_defect_list_twice();
    if (outcome == READS_DIFFER) {
        con_printf("\nThe two reads of the defect list differ");
        con_printf("\nError reading Defect list in korva format.\n");
        offer_track_image_for_a_failed_read("Do you wish to try saving Defect list as a track image: [Y/N] ");
        return;
    }
    if (outcome == ISSUE_TIMEOUT) {
        con_printf("\nTimeout reading Defect list: Do you wish to try \n");
        offer_track_image_for_a_failed_read("saving Defect list as a track image: [Y/N] ");
        return;
    }
    if (outcome == ISSUE_ERROR) {
        con_printf("\nError reading Defect list in korva format.\n");
        offer_track_image_for_a_failed_read("Do you wish to try saving Defect list as a track image: [Y/N] ");
        return;
    }
    con_printf("...done reading Defect list\n");
    const uint16_t length = uint16_t(bufb[2] << 8 | bufb[3]);
    if (length == 0 && formatting_follows() &&
        offer_saved_copy(dlistkrvfilename, {DEFECT_LIST_FILE, whole_korva_file},
                         "\nThe defect list read back has length zero\n")) {
        save_dlist_flag = DLIST_KRV_SAVED;
        return;
    }
    if (length == 0) {
        con_printf("\n Dlist length on drive = zero. Do you wish to continue, you will be prompted");
        con_printf("\n for a dlist to write to drive at the end of the download process [Y/N] :");
        inbyte = get_key_upper();
        if (inbyte == 'N')
            exitroutine();
        save_dlist_flag = DLIST_LENGTH_ZERO;
        return;
    }
    // A list whose file would not fit 16 bits cannot be saved whole, and a
    // cut one would be written back as the drive's list.
    if (length > LONGEST_DEFECT_LIST) {
        con_printf("\nDefect list too long to save in korva format.\n");
        offer_track_image("Do you wish to try saving Defect list as a track image: [Y/N] ");
        return;
    }
    // A record of a write-back of the list not finished is taken up only on
    // the drive it was writing to: this drive's serial number is read for it.
    if (formatting_follows() && write_back_recorded(DEFECT_LIST_FILE))
        read_drive_serial_number();
    if (formatting_follows() &&
        offer_saved_copy_over_read(dlistkrvfilename, {DEFECT_LIST_FILE, whole_korva_file}, drive_serial_number, 'B',
                                   uint32_t(length) + 4, "\nThe defect list read back differs from each saved copy\n",
                                   " holds the saved defect list: do you wish to write it back after the format in place "
                                   "of the drive's [Y/N] ",
                                   " holds the list that run was writing back: do you wish to write it back after the "
                                   "format in place of the drive's [Y/N] ")) {
        save_dlist_flag = DLIST_KRV_SAVED;
        return;
    }
    save_file_or_exit(dlistkrvfilename, 'B', uint32_t(length) + 4);
    save_dlist_flag = DLIST_KRV_SAVED;
}

void save_dlist_trk()
{
    errorflag = 0;
    compareflag = 0;
    read_file_name(TRACK_IMAGE_FILE, dlisttrkfilename,
                   "\nEnter filename for Defect List SAVELIST.TRK = default name :", "SAVELIST.TRK");
    for (;;) {
        if (three_copy_check() && errorflag == 0) {
            con_printf("\n...done reading valid data for Defect list");
            if (buffer_is_blank('A', TRACK_FILE_BYTES)) {
                con_printf("\nThe defect list track read back holds only zeros\n");
                if (formatting_follows() &&
                    offer_saved_copy(dlisttrkfilename, {TRACK_IMAGE_FILE, whole_track_file}, nullptr)) {
                    save_dlist_flag = DLIST_TRK_SAVED;
                    return;
                }
            }
            save_file_or_exit(dlisttrkfilename, 'A', TRACK_FILE_BYTES);
            save_dlist_flag = DLIST_TRK_SAVED;
            return;
        }
        con_printf("...Invalid defect data read\n");
        con_printf(" Do you wish to retry saving dlist from ROM Y/N \n");
        inbyte = get_key_upper();
        if (inbyte != 'Y') {
            save_dlist_flag = DLIST_NONE_READ;
            declined_retry_flag = 1;
            return;
        }
    }
}
