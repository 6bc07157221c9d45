// Writing a save file: the only copy of data a drive cannot replace, so an
// existing file of that name is never simply overwritten.  The data go to
// a temporary file beside it first; once every byte is written, an existing
// file that differs is kept under its backup name and the new one takes the
// name.
#pragma once

#include <cstdint>

#include "run_files/file_name_prompt.h"

// The backup of NAME: its extension's last character replaced by '~'
// (SAVELIST.TRK -> SAVELIST.TR~); a shorter extension gets a '~' added
// (MANUFACT.DL -> MANUFACT.DL~), no extension ".~".  `out` holds 80 bytes.
void backup_file_name(const char* name, char* out);

// The name an old file is kept under: its backup name, unless that is the
// file itself (a name already ending in '~') or a file this run saved or
// kept; then the first free name of the extension's first letter, '~' and a
// digit 1-9 (MANUFACT.DL~ -> MANUFACT.D~1; no extension: LIST.~1).  False
// when none of the nine is free.
bool free_backup_file_name(const char* name, char* out);

// Writes `length` bytes (up to 65 535) from the start of buffer 'A' or 'B'
// and gives FILE_WRITTEN, FILE_CANT_OPEN or FILE_CANT_WRITE (buffers.h).
// A replaced file whose contents differ and are not all zero is first
// renamed to the name free_backup_file_name gives, with a line saying so;
// an older backup of that name from an earlier run is given up for it.
int write_save_file(const char* name, int8_t buf, uint32_t length);

// write_save_file, ending the program with "Can't open" or "Can't write"
// and the name when it fails.
void save_file_or_exit(const char* name, int8_t buf, uint32_t length);

// True when the first `length` bytes of the buffer are all 00h.
bool buffer_is_blank(int8_t buf, uint32_t length);

// Before a file that holds no data goes to the drive as its data (all
// zeros, or with `list` a defect list of length zero): says so and asks.
// True on 'Y'; otherwise the item is not written, which is said, and the
// run goes on to end as a failure.
bool write_blank_file_anyway(const char* name, bool list);
// The same answer to another question about writing the file NAME.
bool write_file_anyway(const char* name, const char* question);

// The longest serial number a file's data carry, and its terminating zero.
constexpr int SERIAL_NUMBER_SIZE = 16;

// ---- A blank read beside a good file -------------------------------------------
// What was read before a format can be a blank track (a rerun after a run
// that formatted and failed); a file a run before saved is then the only
// good copy, and is offered in its place.  A rerun that saved the blank read
// left the good copy under a backup name, so every saved copy of the item
// is looked at.

// The bytes in NAME (-1 when there is no such file), whether all are zero,
// and its first four bytes (zeros past its end).
long saved_file_facts(const char* name, bool& blank, uint8_t* first4);
// Bytes of a track-image or manufacture-data file: a buffer less its last byte.
constexpr uint32_t TRACK_FILE_BYTES = 0xFFFF;
// A track image (defect list or manufacture data) of 65,535 bytes, not all
// zero.
bool whole_track_file(const char* name);
// True in a Go or Virgin that formats the reserved areas after saving.
bool formatting_follows();

// What a saved copy of one item is.
struct saved_item {
    run_file file;
    bool (*whole)(const char* name);  // a whole file of the item, not blank
    // The serial number the file carries, when it has one; null for an
    // item whose files carry none.
    bool (*serial_of)(const char* name, char* serial) = nullptr;
};
// The newest whole copy of the item among the name in `field`, its backup
// name and its numbered backups, told with its date (and the serial number
// it carries) after `read_back` (what was read, when not null), and offered
// for the write-back after the format.  True on 'Y': `field` then names
// that copy.  False, nothing said, when there is no such copy.
bool offer_saved_copy(char* field, const saved_item& item, const char* read_back);

// ---- A read unlike every saved copy --------------------------------------------
// A write-back that stored other bytes, and a retry declined, leave the drive
// with data unlike the copy saved before its format; a rerun would save
// those over the good copy and write them back.  What was read (`length`
// bytes of buffer `buf`) is compared with every whole saved copy of the
// item: when it is none of them, the newest copy (of the drive's serial
// number `serial`, null or empty when not known, for an item whose files
// carry one) is told,
// after `read_back`, and offered: its name, then `question`.
// Which is right only the operator can know (a drive read wrong before
// the save leaves it the other way round), so only 'Y' takes the copy:
// `field` then names it, what was read is saved beside it under a backup
// name of the name given (said), so that neither is lost, and the copy is
// written again, so that it is the newest.  True on 'Y'; false when the
// read is a saved copy (nothing said) or on any other key.
// When an earlier run did not finish writing the item back to this drive
// (its record in write_back_record.h, of this serial number or, where this
// drive's is not known, of any), that is said after `read_back`, with the
// drive that run named, and the copy it was
// writing, when it is one of them, is the one offered, with
// `cut_short_question`, where any key but 'N' takes it: the drive then
// holds a write-back never read back, not the data the copy was saved from.
bool offer_saved_copy_over_read(char* field, const saved_item& item, const char* serial, int8_t buf,
                                uint32_t length, const char* read_back, const char* question,
                                const char* cut_short_question);
