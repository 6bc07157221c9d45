#include "defects/defect_restore.h"

#include <cstdio>
#include <cstring>

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "defects/defect_save.h"
#include "defects/manufacture_data.h"
#include "drive/code_verification.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"
#include "run_files/file_name_prompt.h"
#include "run_files/save_file.h"
#include "run_files/write_back_record.h"

namespace {

constexpr uint8_t KORVA_FORMAT = 0x06;             // FORMAT UNIT byte 1: list in format 110b
constexpr uint8_t BYTES_FROM_INDEX_FORMAT = 0x04;  // FORMAT UNIT byte 1: list in format 100b
constexpr uint8_t FORMAT_UNIT_BYTE2 = 0x03;
constexpr uint16_t DESCRIPTOR_BYTES = 8;

struct list_file {
    run_file file;
    char* field;
    const char* default_name;
};

// What a file read into buffer B brought.
uint32_t file_bytes = 0;   // bytes read, at most TRACK_FILE_BYTES
bool file_longer = false;  // the file held more than that

void say_refused(const char* name) { con_printf("\nCan't read %s; exiting QUORVEX program\n", name); }

[[noreturn]] void refuse_file(const char* name)
{
    say_refused(name);
    exitroutine();
}

// "\nEnter filename for Defect List NAME = default name :", an empty line
// taking NAME.
void ask_list_name(const list_file& f, const char* offered)
{
    char prompt[PARAMETER_FIELD_SIZE + 64];
    std::snprintf(prompt, sizeof prompt, "\nEnter filename for Defect List %s = default name :", offered);
    read_file_name(f.file, f.field, prompt, offered);
}

// Buffer B zero-filled and the file read into it from its first byte, the
// name asked first when `first_offer` is given; one second chance to name
// a file that cannot be opened.  False, the reason said, when there is no
// file to take.
bool read_list_file(const list_file& f, const char* first_offer)
{
    clear_buffer('B');
    setbuffer('B');
    bufaddr = 0;
    setbufferstart(bufaddr);
    // The second chance offers what the first prompt offered, or the name
    // the list came with: a fixed name in its place may be another drive's
    // list.
    const char* offer = first_offer;
    if (offer == nullptr)
        offer = named(f.field) ? f.field : f.default_name;
    char offered[PARAMETER_FIELD_SIZE];
    std::snprintf(offered, sizeof offered, "%s", offer);
    if (first_offer != nullptr)
        ask_list_name(f, offered);
    int handle = dos_open_read(f.field);
    if (handle == -1) {
        con_printf("\nCan't open %s;\n", f.field);
        ask_list_name(f, offered);
        handle = dos_open_read(f.field);
        if (handle == -1) {
            con_printf("\nCan't open %s;\n", f.field);
            con_printf("\nExiting QUORVEX");
            return false;
        }
    }
    const int got = dos_read(handle, bufb, TRACK_FILE_BYTES);
    uint8_t past = 0;
    const int more = got < 0 ? -1 : dos_read(handle, &past, 1);
    dos_close(handle);
    if (got < 0 || more < 0) {
        say_refused(f.field);
        return false;
    }
    file_bytes = uint32_t(got);
    file_longer = more > 0;
    return true;
}

// The header's length must fit 16 bits with the header and the file must
// hold it whole; a bytes-from-index list is whole descriptors.
bool list_file_whole(bool bytes_from_index)
{
    if (file_bytes < 4)
        return false;
    const uint16_t length = uint16_t(bufb[2] << 8 | bufb[3]);
    if (length > LONGEST_DEFECT_LIST || file_bytes < uint32_t(length) + 4)
        return false;
    return !bytes_from_index || length % DESCRIPTOR_BYTES == 0;
}

// READ DEFECT DATA into buffer A after a korva-format list went out from
// buffer B: the drive must report that list, byte 1 aside (it went out as
// 0 and comes back as the drive's list bits).
int read_back_korva_list()
{
    const int outcome = read_korva_lists('A');
    if (outcome != ISSUE_DONE)
        return outcome;
    const uint16_t length = uint16_t(bufb[2] << 8 | bufb[3]);
    if (bufa[0] != bufb[0] || compbuf(2, uint16_t(length + 2)) != 0) {
        con_printf("\nThe defect list read back differs from the one written\n");
        return ISSUE_ERROR;
    }
    return ISSUE_DONE;
}

// 0 once the list is on the drive; 1 when the operator answered 'N' to the
// retry question.  A list that is read back is recorded as being written
// back (from `name`, to the drive of the serial number the run knows) until
// it is.
int format_with_list(uint8_t list_format, const char* writing_message, const char* name, bool read_back)
{
    const uint8_t cdb[6] = {FORMAT_UNIT, list_format, FORMAT_UNIT_BYTE2, 0x00, 0x00, 0x00};
    if (read_back)
        write_back_begun(DEFECT_LIST_FILE, name, drive_serial_number);
    for (;;) {
        con_printf("%s", writing_message);
        setbuffer('B');
        int outcome = issue_repeat_once(cdb, 6);
        if (outcome == ISSUE_DONE && read_back)
            outcome = read_back_korva_list();
        if (outcome == ISSUE_DONE)
            break;
        con_printf(outcome == ISSUE_TIMEOUT ? "Timeout writing Dlist: exiting QUORVEX\n"
                                            : "Error writing Dlist: exiting QUORVEX\n");
        con_printf("Do you wish to retry writing the Dlist Y/N\n");
        inbyte = get_key_upper();
        con_printf("\n");
        if (inbyte == 'N')
            return 1;
    }
    if (read_back)
        write_back_read_back(DEFECT_LIST_FILE, drive_serial_number);
    clear_buffer('B');
    bufaddr = 0;
    return 0;
}

int write_list(const list_file& f, bool bytes_from_index)
{
    if (!read_list_file(f, save_dlist_flag != DLIST_KRV_SAVED ? f.default_name : nullptr))
        return 1;
    if (!list_file_whole(bytes_from_index)) {
        say_refused(f.field);
        return 1;
    }
    // The saved header becomes FORMAT UNIT's list header with every option
    // bit clear; its length tells the drive how much to take.
    bufb[1] = 0x00;
    con_printf(bytes_from_index ? "...Done reading Dlist to buffer in bytes from index format\n\n"
                                : "...Done reading Dlist to buffer\n\n");
    if ((bufb[2] | bufb[3]) == 0 && !write_blank_file_anyway(f.field, true))
        return 2;
    // A list in bytes-from-index format comes back in the drive's own
    // format: only a korva-format list can be compared with its file.
    if (bytes_from_index)
        return format_with_list(BYTES_FROM_INDEX_FORMAT, "Writing Dlist to Drive in bytes from index format\n", f.field,
                                false);
    return format_with_list(KORVA_FORMAT, "Writing Dlist to Drive\n", f.field, true);
}

}  // namespace

int write_dlist_krv() { return write_list({DEFECT_LIST_FILE, dlistkrvfilename, "SAVELIST.KRV"}, false); }

int write_dlist_bfi() { return write_list({DEFECT_LIST_FILE, dlistbfifilename, "SAVELIST.BFI"}, true); }

int write_dlist_trk()
{
    const uint8_t cylinders[3] = {defectlistcylcpy1, defectlistcylcpy2, defectlistcylcpy3};
    const uint8_t heads[3] = {defectlistheadcpy1, defectlistheadcpy2, defectlistheadcpy3};
    const list_file f{TRACK_IMAGE_FILE, dlisttrkfilename, "SAVELIST.TRK"};
    // Asked with the name the control file gave as the one offered: a fixed
    // name may hold another drive's list.
    const char* first_offer = nullptr;
    if (save_dlist_flag != DLIST_TRK_SAVED)
        first_offer = named(dlisttrkfilename) ? dlisttrkfilename : f.default_name;
    if (!read_list_file(f, first_offer))
        exitroutine();
    if (file_bytes != TRACK_FILE_BYTES || file_longer)
        refuse_file(dlisttrkfilename);
    con_printf("...Done reading Dlist to buffer\n\n");
    if (buffer_is_blank('B', TRACK_FILE_BYTES) && !write_blank_file_anyway(dlisttrkfilename, false))
        return 1;
    for (int k = 0; k < 3; ++k) {
        con_printf("Writing copy %d of Dlist to Drive\n", k + 1);
        const int outcome = issue10(WRITE_RESERVED_SECTORS, 0x00, 0x00, cylinders[k], heads[k], 0x00, 0x00,
                                    RESERVED_FLAGS, reserved_area_sectors_per_track, 0x00);
        bool failed = outcome == ISSUE_ERROR;
        if (outcome == ISSUE_TIMEOUT) {
            con_printf(k == 2 ? "Timeout writing Dlist:" : "Timeout writing Dlist:\n");
            reload_flag = 1;
            failed = check_returncodes(EXEC_SLOT) != 0;
        }
        if (failed) {
            con_printf("Error writing Dlist:\n");
            reload_flag = 1;
        }
    }
    clear_buffer('B');
    bufaddr = 0;
    return 0;
}
