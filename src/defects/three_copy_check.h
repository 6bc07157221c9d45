// The three-copy check of the defect-list track: copies 1 and 2 read and
// compared over the whole buffer, then copy 3, then copy 1 again, each
// comparison only when the one before was equal.  Used when the track is
// saved and when it has been written back.
#pragma once

#include <cstdint>

// Locals of one call of the check's users, shared with the check.
extern uint16_t errorflag;   // 1 once a read of the pass failed or did not complete
extern uint8_t compareflag;  // 1 while the copies read so far agree

// One pass: clears errorflag, reads and compares.  True when the last
// comparison made was equal; buffer A then holds copy 1 as read last.  A
// read that fails or does not complete asks whether to exit, and otherwise
// the pass goes on with what the buffer holds (zeros where nothing came),
// errorflag set.
bool three_copy_check();
