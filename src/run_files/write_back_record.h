// The write-backs of saved data in progress.  From the first command that
// changes an item on the drive to the read-back that shows it whole, the
// item, the drive's serial number and the file it comes from are recorded
// in WRITE_BACK_FILE in the current folder, on the disk before the drive is
// touched; a run cut short in between (the drive's power lost, the PC
// stopped), or whose retry was declined, leaves the record, and the next
// run on that drive knows that what it holds of that item is a write-back
// never read back whole, not the data the file was saved from.  A drive
// swapped in after the cut is another drive: the record is not its.
#pragma once

#include "run_files/file_name_prompt.h"

// Records that `name` is being written as `item` to the drive of serial
// number `serial` (empty: not known), in place of any record of that item,
// another drive's too.  A record that cannot be written, or whose file is
// one the run reads or saves, leaves the write-back to go on as it would
// without one.
void write_back_begun(run_file item, const char* name, const char* serial);

// The write-back of `item` to the drive of serial number `serial` was read
// back whole: its record goes (the file with the last one); another
// drive's record of the item stays.
void write_back_read_back(run_file item, const char* serial);

// True when there is a record of `item`, of any drive.
bool write_back_recorded(run_file item);

// True when an earlier run did not finish writing `item` back to this
// drive, of serial number `serial` (empty: not known); `name` (80 bytes)
// then holds the file it was writing and `recorded_serial` (16 bytes) the
// serial number the record names (empty: that run did not know it).  The
// record is passed over when this drive's serial number is known and is
// not the record's: then it is another drive's, or one that run could not
// name.
bool write_back_cut_short(run_file item, const char* serial, char* name, char* recorded_serial);
