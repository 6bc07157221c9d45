// DOS file names on the host: the bench folder (the current directory) is
// drive C:, as a DOS emulator mounts a host folder.
//
//   dos_host_name(name, host)   the host path, relative to the bench folder,
//                               of the file a DOS name names; false for a name
//                               no file of the folder can have
//
// "C:" and a leading "\" name the folder's root, which is also the current
// directory; "\" and "/" both separate; "." stays and ".." climbs, never above
// the root.  Another drive letter, a ":" anywhere else and a DOS device name
// (NUL, CON, AUX, PRN, COM1-COM4, LPT1-LPT3, in any case, with any extension,
// in any folder) name no file here: the bench has none of those devices for
// the program, so opening one fails as a missing file does.  Names are not
// case-sensitive: each part that does not exist as typed is looked for in
// its folder without regard to case; a new file keeps the case typed.
#pragma once

#include <string>

bool dos_host_name(const char* name, std::string& host);
