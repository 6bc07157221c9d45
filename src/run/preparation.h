// The preparation every action begins with: the drive's mode shown, ROM
// access, the spin-up byte read (and a customer-mode drive found running
// its ROM code switched to manufacture mode for a power cycle), the
// reserved-area map read.
#pragma once

#include <cstdint>

extern uint8_t eeprombyte41;  // EEPROM byte 0041h as read at the start of the action

void prepare_drive();

// Shared by the action sequences.
// TEST UNIT READY whose result only gets a line when it is not 0.
void probe();
// Clears the screen and shows the lines with the usual prompt; returns the
// key read (without echo) into inbyte.
int8_t show_box(const char* const* lines, int count);
