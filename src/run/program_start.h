// Program start: the title screen, the banner and the drive-ready prompt.
#pragma once

#include <cstdint>

// Shown by the banner and written into the control file.
extern const char RevisionDateYear[];      // "Feb. 23, 1993"
extern const char ConfigRevisionString[];  // control file revision required: "1.2"
extern const char CodeRevisionString[];    // revision of the utility's code: "2.1"
// Who the banner and the control file credit.
extern const char CreditText[];

// Initialises the adapter, shows the title screen and the banner and waits
// for the operator; returns when the drive is ready.
void program_start();
