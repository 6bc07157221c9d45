// Judging a finished drive command, resetting the drive and finding its mode.
#pragma once

#include <cstdint>

// Outcome of the command last judged.
extern uint8_t hoststatus;   // host adapter status (11h: selection time-out)
extern uint8_t targstatus;   // target status (02h: CHECK CONDITION)
extern uint8_t sensekey;     // sense key byte; 0 unless targstatus is 02h
extern uint8_t sensecode;    // additional sense code; 0 unless targstatus is 02h
extern uint8_t sensebyte14;  // sense byte 14; 0 unless targstatus is 02h

// The drive's mode as last inferred: 0 until the first check_mode, then RAM
// or ROM.  The same two values are the SECURITY ACCESS levels.
constexpr uint8_t RAM = 0x10;
constexpr uint8_t ROM = 0x11;
extern uint8_t ROMRAMMODE;
// 0 until the first check_mode has finished: until then NOT READY means ROM.
extern uint8_t busyflag;
// Result of the last library call.
extern int16_t rci;

// 0 when the command in block `cmd` is accepted, 1 when it failed (the
// failure reported); ends the program on a selection time-out.
int check_returncodes(int8_t cmd);
// Adapter and bus reset, then waits until the drive answers again.
void do_reset();
// Sets ROMRAMMODE from TEST UNIT READY and busyflag to 1.
void check_mode();
