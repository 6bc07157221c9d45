// The Restore and Save actions after the preparation.  Both end the program.
#pragma once

// Line 5's read/write channel file written to the three copies and
// verified; then the first defect list named on lines 2, 3 and 4 (only that
// one) written back; then the manufacture data.
[[noreturn]] void restore_action();
// Line 13: the defect list and the manufacture data saved to files.
// Line 14: the read/write channel parameters, once verified, saved to a file.
[[noreturn]] void save_action();
