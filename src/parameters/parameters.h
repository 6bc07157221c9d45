// The run's parameters and the state every operation shares: the fifteen
// parameter fields the control file and the modify screen fill, the flags
// that follow them, the action chosen, the file being read and the command
// string of batches.  Below every folder that reads or sets them, so that a
// drive or defect-list operation is read without the flow that chose it.
#pragma once

#include <cstdint>

// ---- Parameter globals --------------------------------------------------------
// Each is a text field of PARAMETER_FIELD_SIZE characters: at most 79 characters
// and a terminating zero.
constexpr int PARAMETER_FIELD_SIZE = 80;

extern char eepromfilename[PARAMETER_FIELD_SIZE];            // 1: EEPROM update file
extern char dlistkrvfilename[PARAMETER_FIELD_SIZE];          // 2: defect list to restore, korva format
extern char dlistbfifilename[PARAMETER_FIELD_SIZE];          // 3: defect list to restore, bytes from index
extern char dlisttrkfilename[PARAMETER_FIELD_SIZE];          // 4: defect list to restore, track image
extern char rwconfigadaptivefilename[PARAMETER_FIELD_SIZE];  // 5: read/write channel file to restore
extern char format_reserved_string[PARAMETER_FIELD_SIZE];    // 6: "YES" or "NO": format the reserved areas
extern char altkorvafilename[PARAMETER_FIELD_SIZE];          // 7: alternate download-and-execute file
extern char configfilename[PARAMETER_FIELD_SIZE];            // 8: configuration file
extern char korvafilename[PARAMETER_FIELD_SIZE];             // 9: primary file
extern char korva1filename[PARAMETER_FIELD_SIZE];            // 10: primary overlay 1 file
extern char korva2filename[PARAMETER_FIELD_SIZE];            // 11: primary overlay 2 file
extern char rwconfigfilename[PARAMETER_FIELD_SIZE];          // 12: read/write configuration file
extern char save_defectlist_string[PARAMETER_FIELD_SIZE];    // 13: "YES" or "NO": save defect list and manufacture data
extern char save_rwchannel_string[PARAMETER_FIELD_SIZE];  // 14: "YES" or "NO": save the read/write channel parameters
extern char spin_up_string[PARAMETER_FIELD_SIZE];         // 15: "MANUFACTURE" or "CUSTOMER"

// True when a field holds a value: an empty file name line names no file.
bool named(const char* field);

// ---- Flags that follow the text values (all 0 at program start) ----------------
constexpr uint8_t MFG = 0x00;   // EEPROM byte 41h: manufacture spin-up mode
constexpr uint8_t CUST = 0x04;  // EEPROM byte 41h: customer spin-up mode

extern uint8_t format_reserved_flag;  // 1 when line 6 is "YES", else 0
extern uint8_t spin_up_flag;          // final EEPROM byte 41h chosen on line 15: MFG or CUST

// Where the defect list saved before a format stands; DLIST_NOT_SAVED
// whenever line 13 is read.
extern uint8_t save_dlist_flag;
constexpr uint8_t DLIST_NOT_SAVED = 0;        // nothing saved (yet)
constexpr uint8_t DLIST_KRV_SAVED = 1;        // the korva-format list is in dlistkrvfilename
constexpr uint8_t DLIST_LENGTH_ZERO = 2;      // the drive reported a list of length zero; a file is asked for later
constexpr uint8_t DLIST_TRACK_ASKED = 3;      // the korva-format read failed, the operator asked for the track image
constexpr uint8_t DLIST_NONE_READ = 4;        // no valid track image was read and the operator gave up
constexpr uint8_t DLIST_TRK_SAVED = 5;        // the track image is in dlisttrkfilename
constexpr uint8_t DLIST_COPIES_DISAGREE = 6;  // the written-back copies disagree

// ---- The action chosen at the command prompt, held in update_flag ---------------
constexpr uint8_t virgin = 0;         // 'V' and 'G': the full preparation
constexpr uint8_t update = 1;         // 'U': primary code and overlays only
constexpr uint8_t configure = 2;      // 'C': configuration, code and read/write channel
constexpr uint8_t restorefile = 3;    // 'R'
constexpr uint8_t savedefect = 4;     // 'S' with line 13 yes
constexpr uint8_t saverwchannel = 5;  // 'S' with line 13 not yes and line 14 yes

extern uint8_t update_flag;  // the action chosen

// ---- The file being read ----------------------------------------------------------
// The control file at the start, the EEPROM update file later.
extern const char* filenameptr;  // its name
extern uint16_t Mynum_bytes;     // bytes read from it

// ---- Batches ------------------------------------------------------------------------
extern uint8_t mycmds[22];  // the utility's command string for batches
