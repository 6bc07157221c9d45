#include "run_files/save_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "buffers/buffers.h"
#include "console/answer.h"
#include "console/console.h"
#include "hostadapter/exit.h"
#include "parameters/parameters.h"
#include "platform/platform.h"
#include "run_files/write_back_record.h"

namespace {

constexpr int NAME_SIZE = 80;

// Reads the file in chunks, handing each to `take` with the offset it
// begins at: the bytes read, or -1 when there is no file to read.
template <typename Take>
long read_in_chunks(const char* name, Take take)
{
    const int handle = dos_open_read(name);
    if (handle == -1)
        return -1;
    uint8_t chunk[512];
    long at = 0;
    for (;;) {
        const int got = dos_read(handle, chunk, sizeof chunk);
        if (got <= 0)
            break;
        take(chunk, got, at);
        at += got;
    }
    dos_close(handle);
    return at;
}

bool all_zero(const uint8_t* data, int count)
{
    for (int i = 0; i < count; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

// 1 when the file exists and holds exactly those bytes, 0 when it holds
// others, -1 when there is none to read.  `blank` says whether what it
// holds is all zeros.
int same_contents(const char* name, const uint8_t* data, uint32_t length, bool& blank)
{
    bool same = true;
    blank = true;
    const long bytes = read_in_chunks(name, [&](const uint8_t* chunk, int got, long at) {
        blank = blank && all_zero(chunk, got);
        same = same && uint32_t(at + got) <= length && std::memcmp(chunk, data + at, std::size_t(got)) == 0;
    });
    if (bytes < 0)
        return -1;
    return same && uint32_t(bytes) == length ? 1 : 0;
}

// Every name this run saved a file under or kept an old one as: a backup
// must not take one of them, or it would replace what the run just kept.
constexpr int run_names_size = 32;
char run_names[run_names_size][NAME_SIZE];
int run_names_count = 0;

bool same_name(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool written_in_this_run(const char* name)
{
    for (int i = 0; i < run_names_count; ++i)
        if (same_name(run_names[i], name))
            return true;
    return false;
}

void note_written(const char* name)
{
    if (written_in_this_run(name) || run_names_count == run_names_size)
        return;
    std::snprintf(run_names[run_names_count++], NAME_SIZE, "%s", name);
}

// The file's DOS date in the high half and time in the low half, so that
// a later write compares greater; 0 when it cannot be read.
uint32_t file_time(const char* name)
{
    const int handle = dos_open_read(name);
    if (handle == -1)
        return 0;
    uint16_t date = 0;
    uint16_t time = 0;
    const int got = dos_get_file_time(handle, &date, &time);
    dos_close(handle);
    return got == 0 ? uint32_t(date) << 16 | time : 0;
}

bool exists(const char* name)
{
    const int handle = dos_open_read(name);
    if (handle == -1)
        return false;
    dos_close(handle);
    return true;
}

// The numbered backup of NAME: the extension's first letter, '~' and the
// digit (MANUFACT.DL -> MANUFACT.D~1; no extension: LIST.~1).  False when it
// does not fit a name field.
bool numbered_backup_name(const char* name, char digit, char* out)
{
    char base[NAME_SIZE];
    std::snprintf(base, NAME_SIZE, "%s", name);
    char* dot = extension_dot(base);
    const char first = dot != nullptr && dot[1] != '\0' && dot[1] != '~' ? dot[1] : '\0';
    if (dot != nullptr)
        *dot = '\0';
    char candidate[NAME_SIZE + 8];
    if (first != '\0')
        std::snprintf(candidate, sizeof candidate, "%s.%c~%c", base, first, digit);
    else
        std::snprintf(candidate, sizeof candidate, "%s.~%c", base, digit);
    if (std::strlen(candidate) >= std::size_t(NAME_SIZE))
        return false;
    std::strcpy(out, candidate);
    return true;
}

// True when `backup` holds data (a byte not zero) that `name` does not
// hold as well, byte for byte: an older backup that a rename over it would
// lose.
bool holds_other_data(const char* backup, const char* name)
{
    const int b = dos_open_read(backup);
    if (b == -1)
        return false;
    const int n = dos_open_read(name);
    bool data = false, same = n != -1;
    uint8_t chunk_b[512];
    uint8_t chunk_n[512];
    for (;;) {
        const int got_b = dos_read(b, chunk_b, sizeof chunk_b);
        const int got_n = n == -1 ? 0 : dos_read(n, chunk_n, sizeof chunk_n);
        if (got_b <= 0) {
            same = same && got_n <= 0;
            break;
        }
        data = data || !all_zero(chunk_b, got_b);
        same = same && got_n == got_b && std::memcmp(chunk_b, chunk_n, std::size_t(got_b)) == 0;
    }
    dos_close(b);
    if (n != -1)
        dos_close(n);
    return data && !same;
}

// The first numbered backup of NAME that holds no file and that this run
// did not write.
bool free_numbered_backup_name(const char* name, char* out)
{
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!numbered_backup_name(name, digit, out))
            return false;
        if (!same_name(out, name) && !written_in_this_run(out) && !exists(out))
            return true;
    }
    return false;
}

// Where the file a save replaces goes: its free backup name, unless an older
// backup of other data holds that name, which the rename would replace.
bool backup_name_for_rename(const char* name, char* out)
{
    if (!free_backup_file_name(name, out))
        return false;
    return !holds_other_data(out, name) || free_numbered_backup_name(name, out);
}

}  // namespace

void backup_file_name(const char* name, char* out)
{
    std::snprintf(out, NAME_SIZE, "%s", name);
    char* dot = extension_dot(out);
    const std::size_t length = std::strlen(out);
    if (dot == nullptr) {
        if (length + 2 < std::size_t(NAME_SIZE))
            std::strcat(out, ".~");
        return;
    }
    if (std::strlen(dot + 1) >= 3)
        out[length - 1] = '~';
    else if (length + 1 < std::size_t(NAME_SIZE))
        std::strcat(out, "~");
}

bool free_backup_file_name(const char* name, char* out)
{
    backup_file_name(name, out);
    if (!same_name(out, name) && !written_in_this_run(out))
        return true;
    return free_numbered_backup_name(name, out);
}

long saved_file_facts(const char* name, bool& blank, uint8_t* first4)
{
    blank = true;
    std::memset(first4, 0, 4);
    return read_in_chunks(name, [&](const uint8_t* chunk, int got, long at) {
        blank = blank && all_zero(chunk, got);
        for (long i = at; i < 4 && i < at + got; ++i)
            first4[i] = chunk[i - at];
    });
}

bool whole_track_file(const char* name)
{
    bool blank = true;
    uint8_t first4[4];
    return saved_file_facts(name, blank, first4) == long(TRACK_FILE_BYTES) && !blank;
}

bool formatting_follows() { return format_reserved_flag == 1 && update_flag == virgin; }

namespace {

// The saved copies of the item named by `field`: the file itself, its
// backup, then the numbered backups.
int saved_copy_names(const char* field, char (*names)[NAME_SIZE])
{
    int count = 0;
    std::snprintf(names[count++], NAME_SIZE, "%s", field);
    backup_file_name(field, names[count++]);
    for (char digit = '1'; digit <= '9'; ++digit)
        if (numbered_backup_name(field, digit, names[count]))
            ++count;
    return count;
}

constexpr int COPY_NAMES_SIZE = 11;

// True when the copy carries the serial number `serial` (none: empty), or
// when the item's files carry none.
bool of_serial_number(const saved_item& item, const char* name, const char* serial)
{
    if (item.serial_of == nullptr || serial == nullptr)
        return true;
    char carried[SERIAL_NUMBER_SIZE] = "";
    if (!item.serial_of(name, carried))
        carried[0] = '\0';
    return std::strcmp(carried, serial) == 0;
}

// The newest whole copy among the names (of the serial number `serial`,
// when not null), and its time; of two copies of the same time the earlier
// in their order.  -1 when there is none.
int newest_saved_copy(char (*names)[NAME_SIZE], int count, const saved_item& item, const char* serial,
                      uint32_t& newest_time)
{
    int newest = -1;
    newest_time = 0;
    for (int i = 0; i < count; ++i) {
        if ((i > 0 && same_name(names[i], names[0])) || !item.whole(names[i]) ||
            !of_serial_number(item, names[i], serial))
            continue;
        const uint32_t time = file_time(names[i]);
        if (newest == -1 || time > newest_time) {
            newest = i;
            newest_time = time;
        }
    }
    return newest;
}

// Tells what was read (when not null), names the copy with its date and
// the serial number it carries, and asks: the copy's name and then
// `question`.  On 'Y' (with `unless_no`, any key but 'N') `field` names the
// copy.
bool ask_for_saved_copy(char* field, const saved_item& item, const char* name, uint32_t time,
                        const char* read_back, const char* question, bool unless_no = false)
{
    if (read_back != nullptr)
        con_printf("%s", read_back);
    con_printf("%s was saved on %04u-%02u-%02u %02u:%02u", name, 1980 + (time >> 25), (time >> 21) & 0x0F,
               (time >> 16) & 0x1F, (time >> 11) & 0x1F, (time >> 5) & 0x3F);
    char serial[SERIAL_NUMBER_SIZE];
    if (item.serial_of != nullptr && item.serial_of(name, serial))
        con_printf(" from the drive of serial number %s", serial);
    con_printf("\n");
    con_printf("\n%s%s", name, question);
    inbyte = get_key_upper();
    if (unless_no ? inbyte == 'N' : inbyte != 'Y')
        return false;
    std::snprintf(field, NAME_SIZE, "%s", name);
    note_run_file(item.file, field);
    return true;
}

}  // namespace

bool offer_saved_copy(char* field, const saved_item& item, const char* read_back)
{
    char names[COPY_NAMES_SIZE][NAME_SIZE];
    const int count = saved_copy_names(field, names);
    uint32_t time = 0;
    const int newest = newest_saved_copy(names, count, item, nullptr, time);
    return newest != -1 &&
           ask_for_saved_copy(field, item, names[newest], time, read_back,
                              " holds a saved copy: do you wish to write it back after the format instead [Y/N] ");
}

bool offer_saved_copy_over_read(char* field, const saved_item& item, const char* serial, int8_t buf,
                                uint32_t length, const char* read_back, const char* question,
                                const char* cut_short_question)
{
    char names[COPY_NAMES_SIZE][NAME_SIZE];
    const int count = saved_copy_names(field, names);
    // The drive holding what one of its saved copies holds is the drive as
    // it was saved: nothing to offer.
    for (int i = 0; i < count; ++i) {
        bool blank = true;
        if (item.whole(names[i]) && same_contents(names[i], buffer_of(buf), length, blank) == 1)
            return false;
    }
    uint32_t time = 0;
    int newest = newest_saved_copy(names, count, item, serial, time);
    // A write-back an earlier run did not finish on this drive left what it
    // holds: its file, when it is one of the copies, is the one offered.
    // The drive it was writing to is named, when that run knew it, so that
    // the operator can tell it where this drive's serial number is not
    // known (its track blank after the format).
    char writing[NAME_SIZE];
    char writing_to[SERIAL_NUMBER_SIZE];
    char told[512];
    bool cut_short =
        newest != -1 && write_back_cut_short(item.file, serial != nullptr ? serial : "", writing, writing_to);
    if (cut_short) {
        char drive[SERIAL_NUMBER_SIZE + 24] = "";
        if (writing_to[0] != '\0')
            std::snprintf(drive, sizeof drive, " of serial number %s", writing_to);
        std::snprintf(told, sizeof told,
                      "%sThe last run did not finish writing %s back to the drive%s: it was never read back whole\n",
                      read_back, writing, drive);
        read_back = told;
        cut_short = false;
        for (int i = 0; i < count && !cut_short; ++i)
            if (same_name(names[i], writing) && (i == 0 || !same_name(names[i], names[0])) && item.whole(names[i]) &&
                of_serial_number(item, names[i], serial)) {
                newest = i;
                time = file_time(names[i]);
                cut_short = true;
            }
    }
    // After a write-back not finished the copy is the data, so only 'N'
    // keeps what the drive holds; otherwise only 'Y' takes the copy.
    if (newest == -1 || !ask_for_saved_copy(field, item, names[newest], time, read_back,
                                            cut_short ? cut_short_question : question, cut_short))
        return false;
    // What was read is the drive's own data, gone once the areas are
    // formatted: it is saved beside the copy taken, under a backup name of
    // the name given that is never the copy's.
    note_written(field);
    char kept_as[NAME_SIZE];
    if (!free_backup_file_name(names[0], kept_as)) {
        con_printf("\nCan't write %s; exiting QUORVEX program\n", names[0]);
        exitroutine();
    }
    save_file_or_exit(kept_as, buf, length);
    con_printf("\nWhat the drive holds now is saved as %s\n", kept_as);
    // The copy taken is written again, the same bytes, so that it is the
    // newest copy of the item: a blank read after a format that fails is
    // offered it, not what the drive held.
    clear_buffer('A');
    const int handle = dos_open_read(field);
    const int got = handle == -1 ? -1 : dos_read(handle, buffer_of('A'), TRACK_FILE_BYTES);
    if (handle != -1)
        dos_close(handle);
    if (got < 0) {
        con_printf("\nCan't read %s; exiting QUORVEX program\n", field);
        exitroutine();
    }
    save_file_or_exit(field, 'A', uint32_t(got));
    return true;
}

bool write_file_anyway(const char* name, const char* question)
{
    con_printf("%s", question);
    inbyte = get_key_upper();
    con_printf("\n");
    if (inbyte == 'Y')
        return true;
    con_printf("%s is not written to the drive\n", name);
    declined_retry_flag = 1;
    return false;
}

bool write_blank_file_anyway(const char* name, bool list)
{
    con_printf(list ? "\n%s holds a defect list of length zero\n" : "\n%s holds only zeros\n", name);
    return write_file_anyway(name, "Do you wish to write it to the drive all the same [Y/N] ");
}

bool buffer_is_blank(int8_t buf, uint32_t length)
{
    const uint8_t* data = buffer_of(buf);
    for (uint32_t i = 0; i < length; ++i)
        if (data[i] != 0)
            return false;
    return true;
}

int write_save_file(const char* name, int8_t buf, uint32_t length)
{
    const uint8_t* data = buffer_of(buf);
    char temporary_file_name[TEMPORARY_NAME_SIZE];
    const int written = write_temporary_file(name, data, length, temporary_file_name);
    if (written != FILE_WRITTEN)
        return written;
    bool old_blank = true;
    if (same_contents(name, data, length, old_blank) == 0 && !old_blank) {
        char backup[NAME_SIZE];
        if (!backup_name_for_rename(name, backup) || dos_rename(name, backup) != 0) {
            dos_delete(temporary_file_name);
            return FILE_CANT_WRITE;
        }
        note_written(backup);
        con_printf("\nPrevious %s kept as %s\n", name, backup);
    }
    if (dos_rename(temporary_file_name, name) != 0) {
        dos_delete(temporary_file_name);
        return FILE_CANT_WRITE;
    }
    note_written(name);
    return FILE_WRITTEN;
}

void save_file_or_exit(const char* name, int8_t buf, uint32_t length)
{
    const int saved = write_save_file(name, buf, length);
    if (saved == FILE_CANT_OPEN) {
        con_printf("\nCan't open %s; exiting QUORVEX program\n", name);
        exitroutine();
    }
    if (saved != FILE_WRITTEN) {
        con_printf("\nCan't write %s; exiting QUORVEX program\n", name);
        exitroutine();
    }
}
