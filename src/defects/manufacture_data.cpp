#include "defects/manufacture_data.h"

#include <cstring>

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "defects/defect_save.h"
#include "drive/code_verification.h"
#include "drive/drive_commands.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"
#include "run_files/file_name_prompt.h"
#include "run_files/save_file.h"
#include "run_files/write_back_record.h"

char manufacturefilename[PARAMETER_FIELD_SIZE] = "MANUFACT.DL";
uint8_t save_mandata_flag = 0;
char drive_serial_number[SERIAL_NUMBER_SIZE] = "";
uint8_t drive_serial_read = 0;

namespace {

constexpr char SERIAL_LABEL[] = "SERIAL ";

// Zero-filling matters as much as selecting: later comparisons cover the whole buffer, including
// what lies past the track's data.
void use_buffer_b()
{
    clear_buffer('B');
    setbuffer('B');
    bufaddr = 0;
    setbufferstart(bufaddr);
}

// Any key but the given letter counts as false, so a question tested for 'N' goes ahead on every
// other key, and one tested for 'Y' needs an explicit yes.
bool answered(const char* question, char letter)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    return inbyte == letter;
}

// The data goes to whichever buffer setbuffer selected last.
int read_track()
{
    return issue10(READ_RESERVED_SECTORS, 0x00, 0x00, manufacture_data_cyl, manufacture_data_head, 0x00, 0x00,
                   RESERVED_FLAGS, reserved_area_sectors_per_track, 0x00);
}

// The track read into buffer A, the buffer given back as B, and compared
// with what buffer B holds.
int read_track_again_and_compare()
{
    clear_buffer('A');
    setbuffer('A');
    const int outcome = read_track();
    // Buffer B is selected again before the outcome is tested, so failure leaves the same
    // selection as success.
    setbuffer('B');
    if (outcome != ISSUE_DONE)
        return outcome;
    return compbuf(0, WHOLE_BUFFER) == 0 ? ISSUE_DONE : READS_DIFFER;
}

// False when the file in buffer B is another drive's and the operator
// chose not to write it.
bool serial_number_agrees()
{
    char serial[SERIAL_NUMBER_SIZE];
    if (!serial_number_in(bufb, serial))
        return true;
    read_drive_serial_number();
    if (drive_serial_number[0] == '\0' || std::strcmp(serial, drive_serial_number) == 0)
        return true;
    con_printf("\n%s holds the manufacture data of serial number %s; this drive's serial number is %s\n",
               manufacturefilename, serial, drive_serial_number);
    return write_file_anyway(manufacturefilename, "Do you wish to write them to this drive [Y/N] ");
}

[[noreturn]] void cant_read(int handle)
{
    con_printf("\nCan't read %s; exiting QUORVEX program\n", manufacturefilename);
    dos_close(handle);
    exitroutine();
}

}  // namespace

void read_drive_serial_number()
{
    if (drive_serial_read != 0)
        return;
    drive_serial_read = 1;
    clear_buffer('A');
    setbuffer('A');
    const int outcome = read_track();
    setbuffer('B');
    if (outcome != ISSUE_DONE || !serial_number_in(bufa, drive_serial_number))
        drive_serial_number[0] = '\0';
}

bool serial_number_in(const uint8_t* data, char* serial)
{
    const int label = int(sizeof SERIAL_LABEL - 1);
    for (int at = 0; at + label < SECTOR_BYTES; ++at) {
        if (std::memcmp(data + at, SERIAL_LABEL, std::size_t(label)) != 0)
            continue;
        int n = 0;
        for (int i = at + label; i < SECTOR_BYTES && n < SERIAL_NUMBER_SIZE - 1 && data[i] > ' ' && data[i] < 0x7F; ++i)
            serial[n++] = char(data[i]);
        serial[n] = '\0';
        return n > 0;
    }
    return false;
}

bool file_serial_number(const char* name, char* serial)
{
    uint8_t sector[SECTOR_BYTES] = {};
    const int handle = dos_open_read(name);
    if (handle == -1)
        return false;
    const int got = dos_read(handle, sector, SECTOR_BYTES);
    dos_close(handle);
    return got > 0 && serial_number_in(sector, serial);
}

void save_manufacture_data()
{
    if (answered("\nDo you wish to save Manufacturer Data [Y/N]:", 'N'))
        return;
    read_file_name(MANUFACTURE_FILE, manufacturefilename,
                   "\nEnter filename for Serial Number MANUFACT.DL = default name :", "MANUFACT.DL");
    for (;;) {
        use_buffer_b();
        // Read twice and compared: the save is the only copy once the track
        // is formatted, and one read that came back changed is no copy.
        int outcome = read_track();
        if (outcome == ISSUE_DONE)
            outcome = read_track_again_and_compare();
        if (outcome == ISSUE_DONE)
            break;
        if (outcome == READS_DIFFER)
            con_printf("\nThe two reads of the manufacture data track differ");
        if (outcome == ISSUE_TIMEOUT) {
            con_printf("\nTimeout reading manufacturing data cylinder four: exiting QUORVEX");
            if (answered("\nDo you wish to exit [Y/N] ", 'Y'))
                exitroutine();
            con_printf("...Invalid manufactureing data read\n");
            if (!answered("Do you wish to retry saving manufacture data [Y/N] ", 'Y'))
                exitroutine();
            continue;
        }
        con_printf("\nError reading manufacturing data cylinder four:");
        if (answered("\nDo you wish to exit QUORVEX [Y/N] ", 'Y'))
            exitroutine();
        con_printf("...Invalid manufactureing data read\n");
        if (answered("Do you wish to retry saving manufacture data [Y/N] ", 'Y'))
            continue;
        if (answered("\nDo you wish to continue without saving manufacture data [Y/N] ", 'Y')) {
            declined_retry_flag = 1;
            return;
        }
        exitroutine();
    }
    drive_serial_read = 1;
    if (!serial_number_in(bufb, drive_serial_number))
        drive_serial_number[0] = '\0';
    if (buffer_is_blank('B', TRACK_FILE_BYTES)) {
        con_printf("\nThe manufacture data track read back holds only zeros\n");
        if (formatting_follows() &&
            offer_saved_copy(manufacturefilename, {MANUFACTURE_FILE, whole_track_file, file_serial_number}, nullptr)) {
            save_mandata_flag = 1;
            return;
        }
    } else if (formatting_follows() &&
               offer_saved_copy_over_read(manufacturefilename, {MANUFACTURE_FILE, whole_track_file, file_serial_number},
                                          drive_serial_number, 'B', TRACK_FILE_BYTES,
                                          "\nThe manufacture data track read back differs from each saved copy\n",
                                          " holds the saved manufacture data: do you wish to write them back after the "
                                          "format in place of the drive's [Y/N] ",
                                          " holds the data that run was writing back: do you wish to write them back "
                                          "after the format in place of the drive's [Y/N] ")) {
        save_mandata_flag = 1;
        return;
    }
    save_file_or_exit(manufacturefilename, 'B', TRACK_FILE_BYTES);
    save_mandata_flag = 1;
}

void write_manufacture_data()
{
    use_buffer_b();
    if (save_mandata_flag == 0) {
        do {
            con_printf("\nEnter filename for Manufacture Data if one exists.");
            con_printf("\nEnter [Return key] to skip writing Manufacture Data:");
            get_line_and_line_feed(manufacturefilename, PARAMETER_FIELD_SIZE);
            if (!named(manufacturefilename))
                return;
        } while (!claim_run_file(MANUFACTURE_FILE, manufacturefilename));
    }
    const int handle = dos_open_read(manufacturefilename);
    if (handle == -1) {
        con_printf("\nCan't open %s; exiting QUORVEX program\n", manufacturefilename);
        exitroutine();
    }
    // Only a whole track image may go onto the track it replaces.
    const int got = dos_read(handle, bufb, TRACK_FILE_BYTES);
    uint8_t past = 0;
    if (got != int(TRACK_FILE_BYTES) || dos_read(handle, &past, 1) != 0)
        cant_read(handle);
    dos_close(handle);
    con_printf("...Done reading Manufacture Data to buffer\n\n");
    if (buffer_is_blank('B', TRACK_FILE_BYTES) && !write_blank_file_anyway(manufacturefilename, false))
        return;
    if (!serial_number_agrees())
        return;

    write_back_begun(MANUFACTURE_FILE, manufacturefilename, drive_serial_number);
    con_printf("Formating manufacturing cylinder\n");
    int outcome = issue10(WRITE_RESERVED_SECTORS, 0x00, 0x00, manufacture_data_cyl, manufacture_data_head, 0x00, 0x00,
                          FORMAT_TRACK, 0x00, 0x00);
    if (outcome != ISSUE_DONE) {
        con_printf(outcome == ISSUE_TIMEOUT ? "Timeout formating manufacture data:\n"
                                            : "Error formating manufacture data:\n");
        reload_flag = 1;
        return;
    }
    con_printf("Done formating manufacturing cylinder\n");
    con_printf("Writing manufacture data to Drive\n");
    outcome = issue10(WRITE_RESERVED_SECTORS, 0x00, 0x00, manufacture_data_cyl, manufacture_data_head, 0x00, 0x00,
                      RESERVED_FLAGS, reserved_area_sectors_per_track, 0x00);
    if (outcome != ISSUE_DONE) {
        con_printf(outcome == ISSUE_TIMEOUT ? "Timeout writing manufacture data:\n"
                                            : "Error writing manufacture data:\n");
        reload_flag = 1;
        return;
    }
    // The track read back must be the file: a write that stored other bytes
    // with good status is no write-back.
    outcome = read_track_again_and_compare();
    if (outcome != ISSUE_DONE) {
        if (outcome == READS_DIFFER)
            con_printf("The manufacture data read back differ from %s\n", manufacturefilename);
        con_printf(outcome == ISSUE_TIMEOUT ? "Timeout writing manufacture data:\n"
                                            : "Error writing manufacture data:\n");
        reload_flag = 1;
        return;
    }
    write_back_read_back(MANUFACTURE_FILE, drive_serial_number);
    con_printf("Done writing manufacture data to Drive\n");
    clear_buffer('B');
    bufaddr = 0;
}
