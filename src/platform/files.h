// The file service's side that the platform's own exit uses.
#pragma once

// Flushes and closes every file the program still has open.
void dos_close_all_files();
