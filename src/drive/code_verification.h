// Verifying an item the drive stores three times: the copies read back with
// READ RESERVED SECTORS and compared pairwise (1 with 2, 2 with 3, 3 with 1),
// each reported good or bad, with the operator's choice of another try.
#pragma once

#include <cstdint>

// Code types: the row of the location table.
constexpr int8_t KORVA0 = 0;     // primary code
constexpr int8_t KORVA1 = 1;     // primary overlay 1
constexpr int8_t KORVA2 = 2;     // primary overlay 2
constexpr int8_t KORVA3 = 3;     // primary overlay 3: never verified
constexpr int8_t CONFIG = 4;     // configuration
constexpr int8_t DEFECT = 5;     // defect list: checked its own way
constexpr int8_t READWRITE = 6;  // read/write channel area

constexpr int CODE_TYPES = 7;
// Cylinder and head of copies 1, 2 and 3 of each code type, from the map at
// every call.
extern uint8_t code[CODE_TYPES][6];

extern uint8_t reload_flag;  // 1: the caller should repeat; shared with the reserved-area writes
// 1 until a comparison that includes the copy finds it equal, after the
// last verification.
extern uint8_t copy1err, copy2err, copy3err;
// Which copy (1-3) each buffer holds after the last verification; 0 when
// its read did not complete.
extern uint8_t bufa_copy, bufb_copy;

// Reads and compares the three copies of `codetype` (0, 1, 2, 4 or 6) and
// reports them.  1 when the operator asked to repeat, 0 to go on; ends the
// program when the operator asks to exit.  Types 3 and 5 have no stored
// length to read: nothing is read, 0.
uint8_t compare_code_reserved_area(int8_t codetype);
// Makes buffer A hold a copy the last verification confirmed (copying it
// from buffer B when only that one is); 0 when no copy was confirmed.
int confirmed_copy_in_bufa();
