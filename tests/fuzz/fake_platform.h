// A platform beneath the control-file code for the fuzz targets: one file
// held in memory, console output swallowed, and the program's exit landing
// back in the harness.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

// What dos_open_read opens, under any name.
void fake_set_file(const uint8_t* data, std::size_t size);

// dos_exit (and so exitroutine) jumps here.  The code it leaves is plain
// C-style, with nothing to unwind.
extern std::jmp_buf fake_exit_point;
