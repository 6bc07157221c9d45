#include "drive/code_verification.h"

#include <cstring>

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "drive/drive_commands.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"

uint8_t code[CODE_TYPES][6] = {};
uint8_t reload_flag = 0;
uint8_t copy1err = 1, copy2err = 1, copy3err = 1;
uint8_t bufa_copy = 0, bufb_copy = 0;

namespace {

// The read/write channel area: 2,048 bytes whatever the map says.
constexpr uint8_t READWRITE_SECTORS = 4;

struct read_step {
    int copy;  // 1-3
    int8_t buf;
    const char* timeout_message;
    const char* error_message;  // after the report of check_returncodes; may be empty
};

// Each read goes into the buffer holding the older copy, so the other still has its partner for
// the next comparison: A1 with B2, A3 with B2, A3 with B1.
const read_step reads[4] = {
    {1, 'A', "\nTimeout reading first copy of code:\n", "\nError reading first copy code:\n"},
    {2, 'B', "Timeout reading second copy of code:\n", "\nError reading second copy code:\n"},
    {3, 'A', "Timeout reading third copy of code:\n", ""},
    {1, 'B', "\nTimeout reading first copy of code:\n", "\nError reading first copy code:\n"},
};

void fill_location_table()
{
    // The rows must stand in the order of the code type constants, as the type is used directly as
    // the row index.
    const uint8_t rows[CODE_TYPES][6] = {
        {primarycylcpy1, primaryheadcpy1, primarycylcpy2, primaryheadcpy2, primarycylcpy3, primaryheadcpy3},
        {overlay1cylcpy1, overlay1headcpy1, overlay1cylcpy2, overlay1headcpy2, overlay1cylcpy3, overlay1headcpy3},
        {overlay2cylcpy1, overlay2headcpy1, overlay2cylcpy2, overlay2headcpy2, overlay2cylcpy3, overlay2headcpy3},
        {overlay3cylcpy1, overlay3headcpy1, overlay3cylcpy2, overlay3headcpy2, overlay3cylcpy3, overlay3headcpy3},
        {configcylcpy1, configheadcpy1, configcylcpy2, configheadcpy2, configcylcpy3, configheadcpy3},
        {defectlistcylcpy1, defectlistheadcpy1, defectlistcylcpy2, defectlistheadcpy2, defectlistcylcpy3,
         defectlistheadcpy3},
        {rwchancylcpy1, rwchanheadcpy1, rwchancylcpy2, rwchanheadcpy2, rwchancylcpy3, rwchanheadcpy3},
    };
    std::memcpy(code, rows, sizeof code);
}

// Sectors of one copy; 0 for the types that have none.
uint8_t sectors_of(int8_t codetype)
{
    switch (codetype) {
    case KORVA0: return number_of_primarycode_sectors;
    case KORVA1:
    case KORVA2:
    case CONFIG: return number_of_overlaycode_sectors;
    case READWRITE: return READWRITE_SECTORS;
    default: return 0;
    }
}

// The retry questions: a line end follows the answer.
bool asked_yes(const char* question)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    con_printf("\n");
    return inbyte == 'Y';
}

// One read into a zero-filled buffer.  False when it failed: the operator
// has then chosen another try or to go on to the report.
bool read_copy(int8_t codetype, const read_step& step, uint8_t sectors)
{
    setbuffer(step.buf);
    setbufferstart(0);
    clear_buffer(step.buf);
    uint8_t& holds = step.buf == 'B' ? bufb_copy : bufa_copy;
    // Set to 0 before the command, so that after a failure the buffer is not credited with the
    // copy it held earlier.
    holds = 0;
    // Each copy takes two bytes of the row, cylinder then head: copy 3 is at bytes 4 and 5.
    const uint8_t* at = code[codetype] + 2 * (step.copy - 1);
    const int outcome =
        issue10(READ_RESERVED_SECTORS, 0x00, 0x00, at[0], at[1], 0x00, 0x00, RESERVED_FLAGS, sectors, 0x00);
    if (outcome == ISSUE_DONE) {
        holds = uint8_t(step.copy);
        return true;
    }
    con_printf("%s", outcome == ISSUE_TIMEOUT ? step.timeout_message : step.error_message);
    if (!asked_yes("Do you wish to retry [Y/N] ")) {
        con_printf("\nDo you wish to exit QUORVEX: [Y/N] ");
        inbyte = get_key_upper();
        if (inbyte == 'Y') {
            con_printf("\nExiting QUORVEX");
            exitroutine();
        }
    }
    // Set whether the operator chose to retry or merely not to exit; the closing question of
    // compare_code_reserved_area settles which it is to be.
    reload_flag = 1;
    return false;
}

// The code type being verified, for the bit of declined_verifications a
// declined retry sets.
int8_t verifying = 0;

void declined() { declined_verifications |= uint8_t(1u << verifying); }

// One pairwise comparison.  False when the copies differ and the operator
// asked for another try.
bool compare_copies(uint16_t length, const char* equal, const char* different, uint8_t& first, uint8_t& second)
{
    if (compbuf(0, length) == 0) {
        con_printf("%s", equal);
        first = 0;
        second = 0;
        return true;
    }
    con_printf("%s", different);
    if (asked_yes("Do you wish to retry [Y/N] ")) {
        reload_flag = 1;
        return false;
    }
    declined();
    return true;
}

void verify(int8_t codetype, uint8_t sectors)
{
    // 128 sectors fill a buffer exactly: the whole-buffer count.
    const uint32_t bytes = uint32_t(sectors) * SECTOR_BYTES;
    // 65,536 bytes would become 0 in 16 bits, hence the separate count for a full buffer; 4
    // sectors give 2,048.
    const uint16_t length = bytes >= BUFFER_BYTES ? WHOLE_BUFFER : uint16_t(bytes);
    if (!read_copy(codetype, reads[0], sectors) || !read_copy(codetype, reads[1], sectors))
        return;
    if (!compare_copies(length, "...done verifying valid data for code copies 1 and 2\n",
                        "...Invalid code for copies 1 and 2\n", copy1err, copy2err))
        return;
    if (!read_copy(codetype, reads[2], sectors))
        return;
    if (!compare_copies(length, "...done verifying valid data for code copies 2 and 3\n",
                        "...Invalid code for copies 2 and 3\n", copy2err, copy3err))
        return;
    delaysec(2);
    if (!read_copy(codetype, reads[3], sectors))
        return;
    if (!compare_copies(length, "...done verifying valid data for code copies 3 and 1\n",
                        "...Invalid code for copies 3 and 1\n", copy3err, copy1err))
        return;
    delaysec(2);
}

}  // namespace

uint8_t compare_code_reserved_area(int8_t codetype)
{
    copy1err = copy2err = copy3err = 1;
    bufa_copy = bufb_copy = 0;
    reload_flag = 0;
    if (codetype < 0 || codetype >= CODE_TYPES)
        return 0;
    fill_location_table();
    const uint8_t sectors = sectors_of(codetype);
    if (sectors == 0)
        return 0;
    verifying = codetype;
    verify(codetype, sectors);
    con_printf(copy1err ? "Copy 1 of data bad.\n" : "Copy 1 of data good.\n");
    con_printf(copy2err ? "Copy 2 of data bad.\n" : "Copy 2 of data good.\n");
    con_printf(copy3err ? "Copy 3 of data bad.\n" : "Copy 3 of data good.\n");
    // Three good copies make good whatever an earlier pass was declined over.
    if (copy1err == 0 && copy2err == 0 && copy3err == 0)
        declined_verifications &= uint8_t(~(1u << codetype));
    if (reload_flag == 1 && !asked_yes("\nThere is one bad copy on the drive. Do you wish to retry: Y/N ")) {
        reload_flag = 0;
        declined();
    }
    return reload_flag;
}

int confirmed_copy_in_bufa()
{
    // Entry 0 is a filler that lets the copy numbers 1-3 serve as the index.
    const uint8_t errs[4] = {1, copy1err, copy2err, copy3err};
    if (bufa_copy != 0 && errs[bufa_copy] == 0)
        return 1;
    // If copies 1 and 2 agreed and the read of copy 3 then failed, bufa_copy is 0 while buffer B
    // still holds the confirmed copy 2, which is moved to A.
    if (bufb_copy != 0 && errs[bufb_copy] == 0) {
        std::memcpy(bufa, bufb, BUFFER_BYTES);
        // The number moves with the data, so bufa_copy still names what buffer A holds.
        bufa_copy = bufb_copy;
        return 1;
    }
    return 0;
}
