// The write-backs of saved data in progress.  From the first command that
// changes an item on the drive to the read-back that shows it whole, the
// item and the file it comes from are recorded in WRITE_BACK_FILE in the
// current folder, on the disk before the drive is touched; a run cut short
// in between (the drive's power lost, the PC stopped), or whose retry was
// declined, leaves the record, and the next run knows that what the drive
// holds of that item is a write-back never read back whole, not the data
// the file was saved from.
#pragma once

#include "run_files/file_name_prompt.h"

constexpr char WRITE_BACK_FILE[] = "QUORVEX.WBK";

// Records that `name` is being written to the drive as `item`, in place of
// any record of that item.  A record that cannot be written leaves the
// write-back to go on as it would without one.
void write_back_begun(run_file item, const char* name);

// The write-back of `item` was read back whole: its record goes (the file
// with the last one).
void write_back_read_back(run_file item);

// True when an earlier run did not finish writing `item` back; `name` (80
// bytes) then holds the file it was writing.
bool write_back_cut_short(run_file item, char* name);
