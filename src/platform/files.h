// The file service's side that the platform's own exit uses.
#pragma once

// Flushes and closes every file the program still has open.
void dos_close_all_files();

// The bench's drive image is no file to the program, as on the real bench:
// under any spelling it does not exist for it, and the program can neither
// create, replace, rename nor delete it (nor its journal, nor the temporary
// files the image is written through).  nullptr: no such file.
void dos_hide_host_file(const char* path);
