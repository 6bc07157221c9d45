// The utility's program entry.  The platform starts it with the program's
// own arguments; it never returns: every path ends through the exit service.
#pragma once

int quorvex_main(int argc, char** argv);
