#include "drive/eeprom_access.h"

#include "buffers/buffers.h"
#include "console/console.h"
#include "drive/drive_commands.h"
#include "hostadapter/commands.h"
#include "hostadapter/exit.h"

uint8_t eeprombyte = 0;

void read_eeprom_parameters()
{
    setbuffer('A');
    setbufferstart(0);
    const int outcome =
        issue10(EEPROM_ACCESS, EEPROM_READ, scsi_byte[2], scsi_byte[3], EEPROM_ONE_BYTE, 0x00, 0x00, 0x00, 0x00, 0x00);
    exit_unless_done(outcome, "\nTimeout reading EEPROM value: exiting QUORVEX",
                     "\nError reading EEPROM value: exiting QUORVEX");
    eeprombyte = bufa[0];
}

void write_eeprom_parameters()
{
    setbuffer('A');
    setbufferstart(0);
    con_printf("\nDownloading EEPROM BYTE %X: = %X\n", scsi_byte[3], scsi_byte[4]);
    const int outcome =
        issue10(EEPROM_ACCESS, EEPROM_WRITE, 0x00, scsi_byte[3], scsi_byte[4], 0x00, 0x00, 0x00, 0x00, 0x00);
    exit_unless_done(outcome, "\nTimeout downloading EEPROM value: exiting QUORVEX",
                     "\nError downloading EEPROM value: exiting QUORVEX");
    // The byte read back must be the one sent: a write that stored another
    // with good status is no write.
    scsi_byte[2] = 0x00;
    read_eeprom_parameters();
    if (eeprombyte != scsi_byte[4]) {
        con_printf("\nEEPROM BYTE %Xh read back as %Xh", scsi_byte[3], eeprombyte);
        con_printf("\nError downloading EEPROM value: exiting QUORVEX");
        exitroutine();
    }
    con_printf("...done downloading EEPROM BYTE %Xh: = %xh\n", scsi_byte[3], scsi_byte[4]);
}

uint8_t read_eeprom_byte(uint16_t address)
{
    scsi_byte[2] = uint8_t(address >> 8);
    scsi_byte[3] = uint8_t(address);
    read_eeprom_parameters();
    return eeprombyte;
}

uint8_t read_eeprom_byte_twice(uint16_t address)
{
    // The second read overwrites eeprombyte, so the first result has to be kept in a local.
    const uint8_t first = read_eeprom_byte(address);
    if (read_eeprom_byte(address) == first)
        return first;
    con_printf("\nThe two reads of EEPROM address %04Xh differ", unsigned(address));
    con_printf("\nError reading EEPROM value: exiting QUORVEX");
    exitroutine();
}

void write_eeprom_byte(uint8_t address, uint8_t value)
{
    scsi_byte[3] = address;
    scsi_byte[4] = value;
    write_eeprom_parameters();
}
