// Asking for the name of a file the run saves or reads, and the names the
// run has given its files.  One name for two of them would have one save
// replace the file another just made, or send one item's file to the drive
// as another's: a name a file of the run already holds is refused for any
// other, and so is the name of the record the utility keeps beside them
// (WRITE_BACK_FILE, written by write_back_record.h), which would take the
// file over.
#pragma once

#include <cstdint>

#include "parameters/parameters.h"

// The files of a run, by what they hold.
enum run_file : uint8_t {
    DEFECT_LIST_FILE,    // the family-format or bytes-from-index list
    TRACK_IMAGE_FILE,    // the defect-list track image
    MANUFACTURE_FILE,    // the manufacture data
    CHANNEL_FILE,        // the read/write channel parameters written to the drive
    ADAPTIVE_FILE,       // the adaptive data saved from the drive
    EEPROM_FILE,         // the EEPROM update file
    PRIMARY_FILE,        // the primary code
    ALTERNATE_FILE,      // the alternate download-and-execute file
    CONFIGURATION_FILE,  // the configuration
    OVERLAY1_FILE,       // primary overlay 1
    OVERLAY2_FILE,       // primary overlay 2
    RUN_FILE_COUNT
};

// The name each file of the run has been given; empty while it has none.
extern char run_file_names[RUN_FILE_COUNT][PARAMETER_FIELD_SIZE];

// True when the two names are one file: as DOS names, case and spelling
// aside (c:\.\manufact.dl is MANUFACT.DL).
bool same_file_name(const char* a, const char* b);

// The record of the write-backs in progress, in the current folder.
constexpr char WRITE_BACK_FILE[] = "QUORVEX.WBK";

// True when `name`, in any spelling of it, is WRITE_BACK_FILE.
bool names_write_back_file(const char* name);

// Records `name` (empty: none) as the name of `file`.
void note_run_file(run_file file, const char* name);
// Records `name` as the name of `file` and gives true, unless another file
// of the run has that name (in any spelling of it), or it is the record's:
// then it says which file holds it, or whose it is, and gives false.
bool claim_run_file(run_file file, const char* name);

// Prints the prompt and reads an echoed line into the 80-character field;
// an empty line gives the default name.  Asked again while the name is
// another file's of this run.
void read_file_name(run_file file, char* field, const char* prompt, const char* default_name);
