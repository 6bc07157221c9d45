#include "drive/firmware_download.h"

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"

const char* primaryname = nullptr;
const char* overlayname = nullptr;

namespace {

// Buffer A cleared and the file loaded from offset 0, so that nothing of an
// earlier file travels with it; a file with nothing in it cannot be sent.
bool load_code_file(const char* name)
{
    clear_buffer('A');
    // The order of the tests matters: loaded_bytes speaks for this file only once load_buffer_file
    // has run.
    return load_buffer_file(name, 'A', 0, WHOLE_BUFFER) == 0 && loaded_bytes > 0;
}

void refuse_primary(const char* name)
{
    con_printf("\nCan't load primary file %s into buffer: exiting QUORVEX\n", name);
    exitroutine();
}

void refuse_code(const char* name)
{
    con_printf("\nCan't load  file %s into buffer: exiting QUORVEX\n", name);
    exitroutine();
}

}  // namespace

void check_primary_file(const char* name)
{
    if (!load_code_file(name))
        refuse_primary(name);
}

void check_code_file(const char* name)
{
    if (!load_code_file(name))
        refuse_code(name);
}

void download_and_execute_primary()
{
    con_printf("\nDownloading primary file: filename = %s\n", primaryname);
    if (!load_code_file(primaryname))
        refuse_primary(primaryname);
    setbuffer('A');
    setbufferstart(0);
    const int outcome =
        issue10(WRITE_BUFFER, DOWNLOAD_EXECUTE, PRIMARY_ID, 0x00, 0x00, 0x00, uint8_t(CODE_DOWNLOAD_LENGTH >> 16),
                uint8_t(CODE_DOWNLOAD_LENGTH >> 8), uint8_t(CODE_DOWNLOAD_LENGTH), 0x00);
    exit_unless_done(outcome, "\nTimeout during download and execute of file %s: exiting QUORVEX",
                     "\nError during download and execute of file %s: exiting QUORVEX", primaryname);
    rci = exec6(TEST_UNIT_READY, 0, 0, 0, 0, 0);
    con_printf("...Done downloading and executing Primary file:\n");
}

void download_and_save_code()
{
    con_printf("\nLoading file: filename = %s\n", overlayname);
    if (!load_code_file(overlayname))
        refuse_code(overlayname);
    setbuffer('A');
    setbufferstart(0);
    // A retry sends buffer A again without reloading the file, so nothing in the loop may change
    // the buffer, its selection or its start. A timeout ends the program without the offer; after
    // an error, any key but Y does.
    for (;;) {
        con_printf("\nDownloading file: filename = %s\n", overlayname);
        const int outcome = issue10(WRITE_BUFFER, wrbuffer_mode, wrbuffer_id, 0x00, 0x00, 0x00, wrbuffer_msb,
                                    wrbuffer_nsb, wrbuffer_lsb, 0x00);
        if (outcome == ISSUE_DONE)
            break;
        if (outcome == ISSUE_TIMEOUT) {
            con_printf("\nTimeout downloading and saving file: exiting QUORVEX");
            exitroutine();
        }
        con_printf("\nError downloading and saving file: exiting QUORVEX");
        con_printf("\nDo you want to try again [Y/N] ");
        inbyte = get_key_upper();
        if (inbyte != 'Y')
            exitroutine();
    }
    con_printf("...done downloading and saving %s\n", overlayname);
}

void primary_missing_exit()
{
    con_printf("\nPrimary file does not exist, exiting QUORVEX:\n");
    con_printf("Enter any key to Exit: ");
    inbyte = int8_t(get_key());
    exitroutine();
}
