#include "drive/eeprom_update.h"

#include <cstring>

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "console/viewer.h"
#include "drive/completion.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"

uint8_t addr_and_data[EEPROM_TABLE_BYTES] = {};
uint16_t eeprom_byte_length = 0;
uint16_t comparelength = 0;

namespace {

constexpr uint8_t END_RECORD = 0xFF;
constexpr int BATCH_SLOTS = 20;

// Meant for k below EEPROM_TABLE_RECORDS: 1600 / 3 gives 533 whole records, and the one byte left
// over belongs to none.
const uint8_t* record(unsigned k) { return addr_and_data + EEPROM_RECORD_BYTES * k; }

// Records before the end record; the table's size when none ends them.
unsigned records_before_end()
{
    unsigned k = 0;
    while (k < EEPROM_TABLE_RECORDS && record(k)[0] != END_RECORD)
        ++k;
    return k;
}

// The first record that gives an address already given another value, or
// -1: two such records would undo each other at every pass.
int conflicting_record(unsigned n)
{
    // Each record is held against those before it. 00 41 04 followed by 00 41 00 is a conflict,
    // while 00 41 04 given twice passes, since both writes agree. With fewer than two records the
    // loops do nothing.
    for (unsigned k = 1; k < n; ++k)
        for (unsigned j = 0; j < k; ++j)
            if (record(j)[0] == record(k)[0] && record(j)[1] == record(k)[1] && record(j)[2] != record(k)[2])
                return int(k);
    return -1;
}

void fail(const char* format)
{
    // The format must take exactly one string, the file name, so filenameptr has to be set before
    // the call.
    con_printf(format, filenameptr);
    exitroutine();
}

}  // namespace

void load_eeprom_file()
{
    filenameptr = eepromfilename;
    // The fill comes before the read, so bytes the file does not reach look like an end record and
    // not like data of an earlier load.
    std::memset(addr_and_data, END_RECORD, sizeof addr_and_data);
    const int handle = dos_open_read(filenameptr);
    if (handle == -1)
        fail("\nCan't open file %s; exiting QUORVEX program\n");
    const int count = dos_read(handle, addr_and_data, sizeof addr_and_data);
    if (count < 0) {
        dos_close(handle);
        fail("\nCan't read file %s; exiting QUORVEX program\n");
    }
    dos_close(handle);
    // Bytes become records less the end record: 12 bytes give 12 / 3 - 1 = 3. The guard for less
    // than one whole record keeps 0 - 1 from wrapping round to 65535.
    Mynum_bytes = uint16_t(count);
    // Nothing but the end record, or less, leaves nothing to verify.
    eeprom_byte_length = Mynum_bytes >= EEPROM_RECORD_BYTES ? uint16_t(Mynum_bytes / EEPROM_RECORD_BYTES - 1) : 0;
    const unsigned n = records_before_end();
    if (n == EEPROM_TABLE_RECORDS) {
        con_printf("\nEEPROM file %s has no end record in its first %u records; exiting QUORVEX program\n", filenameptr,
                   EEPROM_TABLE_RECORDS);
        exitroutine();
    }
    const int k = conflicting_record(n);
    if (k >= 0) {
        con_printf("\nEEPROM file %s gives address %02X%02Xh two values; exiting QUORVEX program\n", filenameptr,
                   record(unsigned(k))[0], record(unsigned(k))[1]);
        exitroutine();
    }
}

void setup_to_update_eeprom()
{
    if (!named(eepromfilename))
        return;
    load_eeprom_file();
    con_printf("\nReading EEPROM....");
    read_eeprom();
    con_printf("done");
    // Each pass compares against the bytes of the latest read_eeprom, so a retry writes the
    // records that still differ and not the whole table. Equal buffers end the loop; escape ends
    // the program.
    for (;;) {
        con_printf("\nUpdating EEPROM....");
        update_eeprom();
        con_printf("done");
        con_printf("\nVerifying EEPROM....");
        read_eeprom();
        const uint8_t differ = compbuf(0, eeprom_byte_length);
        con_printf("done");
        if (differ == 0)
            return;
        bufaddr = get_miscompare_addr();
        con_printf("\nMiscompare at buffer address %Xh; hit escape to exit,", bufaddr);
        con_printf("\n D to display buffers, another key to try again without buffer display ");
        inbyte = get_key_upper();
        if (inbyte == ESCAPE)
            exitroutine();
        if (inbyte == 'D')
            displaybuf('A', 0);
    }
}

// Gathers up to 20 one-byte reads, runs them as one command string and checks the slots before
// gathering more. 45 records go as batches of 20, 20 and 5.
int read_eeprom()
{
    setbuffer('B');
    clear_buffer('B');
    bufaddr = 0;
    unsigned next = 0;
    for (;;) {
        int filled = 0;
        bool end = false;
        while (filled < BATCH_SLOTS) {
            if (next >= EEPROM_TABLE_RECORDS || record(next)[0] == END_RECORD) {
                end = true;
                break;
            }
            // The buffer start moves before each command is built, so that every slot's byte lands
            // at its own record's index.
            setbufferstart(bufaddr);
            loadccb10(filled, EEPROM_ACCESS, EEPROM_READ, record(next)[0], record(next)[1], 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00);
            ++bufaddr;
            ++next;
            ++filled;
        }
        // Reached with an empty batch when the record count is a multiple of 20 or zero: after 40
        // records the third round meets the end record at once.
        if (filled == 0)
            return 0;
        // The count says how many of the listed slots run, so a larger BATCH_SLOTS would need more
        // slot numbers here.
        fill_commandstring(mycmds, filled, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19);
        if (execute_commandstring(mycmds, 1) != 0) {
            con_printf("\nKeyhit or timeout executing commands; exiting program\n");
            exitroutine();
        }
        for (int slot = 0; slot < filled; ++slot) {
            if (check_returncodes(int8_t(slot)) != 0) {
                con_printf("\n\aError reading EEprom");
                con_printf("\nDisplay buffers? [Y/N] ");
                inbyte = get_key_upper();
                if (inbyte == 'Y')
                    displaybuf('B', 0);
                exitroutine();
            }
            if (key_waiting()) {
                inbyte = int8_t(get_key());
                con_printf("\nKeyhit\n");
                return 1;
            }
        }
        if (end)
            return 0;
    }
}

// Jumps from difference to difference. With mismatches at 2 and 7 of 10 records, it compares from
// 0, writes record 2, compares from 3, writes record 7, and finds the rest from 8 equal. Buffer B
// is not refreshed here, so a written record still differs in it; stepping past that record is
// what moves the loop on.
int update_eeprom()
{
    setbuffer('A');
    clear_buffer('A');
    const unsigned n = records_before_end();
    for (unsigned k = 0; k < n; ++k)
        putbyte('A', uint16_t(k), record(k)[2]);
    comparelength = uint16_t(n);
    // The string is built once and names slot 0; each write reloads that slot.
    fill_commandstring(mycmds, 1, 0);
    bufaddr = 0;
    while (bufaddr < comparelength) {
        if (compbuf(bufaddr, uint16_t(comparelength - bufaddr)) == 0)
            return 0;
        bufaddr = get_miscompare_addr();
        const uint8_t* r = record(bufaddr);
        setbufferstart(bufaddr);
        loadccb10(0, EEPROM_ACCESS, EEPROM_WRITE, r[0], r[1], r[2], 0x00, 0x00, 0x00, 0x00, 0x00);
        if (execute_commandstring(mycmds, 1) != 0) {
            con_printf("Keyhit or timeout executing write buffer; exiting program\n");
            exitroutine();
        }
        if (check_returncodes(0) != 0) {
            con_printf("\nError updating EEPROM at address %X%X with data %X", r[0], r[1], r[2]);
            con_printf("\nHit escape to exit, another key to try again ");
            inbyte = int8_t(get_key());
            if (inbyte == ESCAPE)
                exitroutine();
            // Going back to 0 also repeats the writes already done, because buffer B still holds
            // the old bytes for them.
            bufaddr = 0;
            continue;
        }
        if (key_waiting()) {
            inbyte = int8_t(get_key());
            con_printf("\nKeyhit; exiting program\n");
            exitroutine();
        }
        ++bufaddr;
    }
    // Reached when the table has no records or when the last record was itself written.
    return 0;
}
