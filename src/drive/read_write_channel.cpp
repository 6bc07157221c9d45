#include "drive/read_write_channel.h"

#include <cstring>

#include "buffers/buffers.h"
#include "console/console.h"
#include "drive/code_verification.h"
#include "drive/drive_commands.h"
#include "drive/firmware_download.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"
#include "run_files/file_name_prompt.h"
#include "run_files/save_file.h"

uint16_t rwch_length = 0x0800;
uint8_t save_adaptive_flag = 0;
uint8_t test = 0;
const uint8_t* bufptr = nullptr;

namespace {

// The marker's seven characters fill 07F5h to 07FBh, inside the 0800h-byte area.
constexpr uint16_t ADAPTIVE_MARKER_OFFSET = 0x07F5;
constexpr char ADAPTIVE_MARKER[] = "Adapted";
constexpr char DEFAULT_ADAPTIVE_FILE_NAME[] = "ADAPTIVE.ADP";

// Buffer A cleared and the file loaded: only a file of exactly the area's
// size is a read/write channel file.
bool load_read_write_file(const char* name)
{
    clear_buffer('A');
    // The length test turns away short files. A longer one, say 2,049 bytes, can still fill all
    // 2,048 bytes asked for, so load_file_longer is needed to refuse it.
    return load_buffer_file(name, 'A', 0, rwch_length) == 0 && loaded_bytes == rwch_length && load_file_longer == 0;
}

void refuse(const char* name, int count)
{
    con_printf("\nCan't load  file %s # %d into buffer: exiting QUORVEX\n", name, count);
    exitroutine();
}

// A whole adaptive file: the area's size, with the adaptive data.
bool whole_adaptive_file(const char* name)
{
    clear_buffer('B');
    return load_buffer_file(name, 'B', 0, rwch_length) == 0 && loaded_bytes == rwch_length && load_file_longer == 0 &&
           std::memcmp(bufb + ADAPTIVE_MARKER_OFFSET, ADAPTIVE_MARKER, sizeof ADAPTIVE_MARKER - 1) == 0;
}

// Copies that read back as zeros before a format (a rerun after a run that
// formatted and failed) beside an adaptive file of line 5's name: that file
// is the drive's adaptive data, offered for the write-back.
bool offer_saved_adaptive_file()
{
    if (!formatting_follows() || !buffer_is_blank('A', rwch_length))
        return false;
    if (!named(rwconfigadaptivefilename))
        std::strcpy(rwconfigadaptivefilename, DEFAULT_ADAPTIVE_FILE_NAME);
    return offer_saved_copy(rwconfigadaptivefilename, {ADAPTIVE_FILE, whole_adaptive_file},
                            "\nThe read write channel parameters read back hold only zeros\n");
}

}  // namespace

bool read_write_file_wanted(const char* name)
{
    if (!load_read_write_file(name) || !buffer_is_blank('A', rwch_length))
        return true;
    return write_blank_file_anyway(name, false);
}

void check_read_write_file(const char* name)
{
    if (!load_read_write_file(name))
        refuse(name, 1);
}

void write_read_write_parameters(int8_t count)
{
    con_printf("\nLoading file: filename = %s  # %d\n", overlayname, count);
    if (!load_read_write_file(overlayname))
        refuse(overlayname, count);
    setbuffer('A');
    setbufferstart(0);
    con_printf("Downloading file: filename = %s # %d\n", overlayname, count);
    const int outcome = issue_repeat_once(scsi_byte, 10);
    exit_unless_done(outcome, "\nTimeout saving read write parameters: exiting QUORVEX",
                     "\nError saving read write parameters: exiting QUORVEX");
    con_printf("...done downloading and saving %s # %d\n", overlayname, count);
}

bool read_confirmed_read_write_copy()
{
    // Starting at 1 makes the loop run at least once; a comparison that returns 1 asks for another
    // round. The last value only ends the loop: whether buffer A can be used is a separate
    // question, put to confirmed_copy_in_bufa.
    test = 1;
    while (test == 1)
        test = compare_code_reserved_area(READWRITE);
    setbuffer('A');
    bufaddr = 0;
    bufptr = bufa;
    return confirmed_copy_in_bufa();
}

void check_adaptive_read_write_param()
{
    // Only a copy a comparison confirmed may be saved and written back.
    if (!read_confirmed_read_write_copy()) {
        save_adaptive_flag = 0;
        con_printf("\nNo copy of the read write parameters was confirmed: no adaptive data saved\n");
        return;
    }
    if (std::memcmp(bufa + ADAPTIVE_MARKER_OFFSET, ADAPTIVE_MARKER, sizeof ADAPTIVE_MARKER - 1) != 0) {
        save_adaptive_flag = offer_saved_adaptive_file() ? 1 : 0;
        return;
    }
    save_adaptive_flag = 1;
    con_printf("\nAdaptive data exists on drive...");
    bool typed = false;
    do {
        con_printf("\nEnter filename to save Adaptive data ADAPTIVE.ADP = default name :");
        get_line(rwconfigadaptivefilename, PARAMETER_FIELD_SIZE);
        typed = named(rwconfigadaptivefilename);
        if (!typed)
            std::strcpy(rwconfigadaptivefilename, DEFAULT_ADAPTIVE_FILE_NAME);
    } while (!claim_run_file(ADAPTIVE_FILE, rwconfigadaptivefilename));
    if (typed)
        std::strcpy(rwconfigfilename, rwconfigadaptivefilename);
    save_file_or_exit(rwconfigadaptivefilename, 'A', rwch_length);
}
