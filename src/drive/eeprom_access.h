// Single bytes of the drive's serial EEPROM, by READ EEPROM and WRITE EEPROM.
#pragma once

#include <cstdint>

// EEPROM addresses the utility reads and writes by themselves.
constexpr uint16_t SPIN_UP_ADDRESS = 0x0041;  // 00h manufacture (MFG), 04h customer (CUST)

extern uint8_t eeprombyte;  // the byte the last read_eeprom_parameters returned

// Reads the byte at scsi_byte[2] (high) and scsi_byte[3] (low) into
// eeprombyte.  Prints nothing on success; ends the program on a failure.
void read_eeprom_parameters();
// Writes scsi_byte[4] at address 00h, scsi_byte[3] (the high byte is always
// 00h), with messages, and reads it back; ends the program on a failure, a
// byte read back other than the one written included.
void write_eeprom_parameters();

// The same two at a given address, through scsi_byte.
uint8_t read_eeprom_byte(uint16_t address);
// The byte at `address` read twice; two reads that differ end the program as
// a failed read does.  For the bytes that say where the reserved-area reads
// and writes go: one read that came back changed would send them to another
// track.
uint8_t read_eeprom_byte_twice(uint16_t address);
void write_eeprom_byte(uint8_t address, uint8_t value);
