// Bringing the drive's EEPROM in line with an EEPROM file: the addressed
// bytes read in batches of READ EEPROM, those that differ written with
// WRITE EEPROM, read back and compared.
//
// EEPROM file: three-byte records (address high, address low, data) in any
// order, ended by a record whose first byte is FFh.  The records go to
// buffers by their index: buffer A the file's data, buffer B the EEPROM's.
#pragma once

#include <cstdint>

constexpr unsigned EEPROM_TABLE_BYTES = 1600;
constexpr unsigned EEPROM_RECORD_BYTES = 3;
// The whole records the table holds.
constexpr unsigned EEPROM_TABLE_RECORDS = EEPROM_TABLE_BYTES / EEPROM_RECORD_BYTES;

extern uint8_t addr_and_data[EEPROM_TABLE_BYTES];  // the file's image, FFh past what the file filled
extern uint16_t eeprom_byte_length;                // records verified: records in the file less the end record
extern uint16_t comparelength;                     // records before the end, as the update counts them

// The whole update from the file named by eepromfilename; returns at once
// when that name is empty.  Ends the program when the file cannot be read,
// holds no end record among the records the table holds, or gives one
// address two values; nothing has been sent to the drive then.
void setup_to_update_eeprom();
// The EEPROM byte of every record into buffer B at the record's index: 0
// when all were read, 1 when a key was pressed.
int read_eeprom();
// Writes every record whose data differ from buffer B's byte.  Returns 0.
int update_eeprom();
// Reads and checks the file named by eepromfilename as the update does,
// ending the program in the same words: the check made before the drive
// is changed.
void load_eeprom_file();
