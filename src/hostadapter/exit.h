// The one orderly way out of the program and the statuses it ends with.  It
// undoes what initAHA sets up (the adapter and its buffers, the tick and break
// vectors), so it stands beside it.
#pragma once

#include <cstdint>

// The program's exit status says how the run ended: RUN_DONE when the chosen
// action ran to its end or the operator left at the menu; RUN_FAILED after a
// failure message, an escape or an exit answer, or when the program could not
// start (no adapter, no memory for the buffers).
constexpr int RUN_DONE = 0;
constexpr int RUN_FAILED = 1;
// The one orderly way out: gives back what initAHA acquired (releaseAHA), puts
// the tick and break vectors back and ends the program with `status`.  Every
// way out that does not finish the chosen action is a failure.
[[noreturn]] void exitroutine(int status = RUN_FAILED);
// Set when the operator answered no to retrying a failure, or to writing a
// file that holds no data, or took a track image of the defect list in
// place of the list that could not be read, and the run went on past it:
// the action may still reach its end, but it did not do what it was asked,
// so exitroutine(RUN_DONE) then ends the program with RUN_FAILED.
extern uint8_t declined_retry_flag;
// The same for the verification of stored copies, one bit per code type
// (bit N: type N): set when the operator declined to retry copies that
// disagree, cleared when a later verification of that type finds all three
// good, as after a download writes them again.  While a bit is set,
// exitroutine(RUN_DONE) ends the program with RUN_FAILED.
extern uint8_t declined_verifications;
