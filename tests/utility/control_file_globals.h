// The control file's globals as a fresh program has them (a part of
// reset_utility_globals that the control-file fuzz target, which has only that
// module, uses alone).
#pragma once

#include "run/control_file.h"
#include "utility/start_values.h"

// Taken at the first call.
inline const start_values& control_file_start_values()
{
    static const start_values values{// the parameters
                                     eepromfilename, dlistkrvfilename, dlistbfifilename, dlisttrkfilename,
                                     rwconfigadaptivefilename, format_reserved_string, altkorvafilename, configfilename,
                                     korvafilename, korva1filename, korva2filename, rwconfigfilename,
                                     save_defectlist_string, save_rwchannel_string, spin_up_string,
                                     // the flags that follow them
                                     format_reserved_flag, spin_up_flag, save_dlist_flag,
                                     // the reading state
                                     filebuf, Mynum_bytes, filehandle, filenameptr, prevbufptr, TempRevisionString};
    return values;
}

inline void reset_control_file_globals() { control_file_start_values().restore(); }
