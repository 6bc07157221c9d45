// Files written back to the drive are checked against their format first:
// a file that is not what it says is refused through the can't-read exit
// before any command reaches the drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffers/buffers.h"
#include "defects/defect_restore.h"
#include "defects/manufacture_data.h"
#include "drive/reserved_area_map.h"
#include "hostadapter/exit.h"
#include "run/control_file.h"
#include "run_files/save_file.h"
#include "run_files/write_back_record.h"
#include "utility/drive_rig.h"
#include "utility/entered_folder.h"

namespace bench {
namespace {

// Puts the length into bytes 2 and 3, high byte first, and zeros elsewhere. The length and the
// real size are separate arguments so that they can disagree; below four bytes there is no room
// for the field and it is left out.
std::vector<char> list_file(unsigned length, std::size_t bytes)
{
    std::vector<char> f(bytes, 0);
    if (bytes > 3) {
        f[2] = char(length >> 8);
        f[3] = char(length);
    }
    return f;
}

TEST(RestoreFiles, a_file_not_of_its_format_is_refused_before_the_drive_is_touched)
{
    enum class op { krv, bfi, trk, mfg };
    const struct {
        const char* what;
        op operation;
        std::vector<char> contents;
    } cases[] = {
        {"empty korva list", op::krv, {}},
        {"korva list shorter than its header", op::krv, list_file(0, 3)},
        {"korva list shorter than L + 4", op::krv, list_file(16, 4 + 12)},
        {"korva list whose L + 4 passes 16 bits", op::krv, list_file(0xFFFC, 0x10000)},
        {"bytes-from-index list of part of a descriptor", op::bfi, list_file(12, 4 + 16)},
        {"track image a byte short", op::trk, std::vector<char>(0xFFFE, 1)},
        {"track image a byte long", op::trk, std::vector<char>(0x10000, 1)},
        {"manufacture data of one track only", op::mfg, std::vector<char>(0x8000, 1)},
    };
    const std::string name = "RESTORE.TST";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream f(name, std::ios::binary);
            f.write(c.contents.data(), std::streamsize(c.contents.size()));
        }
        DriveRig b;
        const ProgramEnd end = b.run([&] {
            read_reserved_area_map();
            save_dlist_flag = c.operation == op::trk ? DLIST_TRK_SAVED : DLIST_KRV_SAVED;
            save_mandata_flag = 1;
            std::snprintf(dlistkrvfilename, PARAMETER_FIELD_SIZE, "%s", name.c_str());
            std::snprintf(dlistbfifilename, PARAMETER_FIELD_SIZE, "%s", name.c_str());
            std::snprintf(dlisttrkfilename, PARAMETER_FIELD_SIZE, "%s", name.c_str());
            std::snprintf(manufacturefilename, PARAMETER_FIELD_SIZE, "%s", name.c_str());
            switch (c.operation) {
            case op::krv:
                if (write_dlist_krv() != 0)
                    exitroutine();
                break;
            case op::bfi:
                if (write_dlist_bfi() != 0)
                    exitroutine();
                break;
            case op::trk: write_dlist_trk(); break;
            case op::mfg: write_manufacture_data(); break;
            }
            ADD_FAILURE() << "the file was taken";
        });
        EXPECT_TRUE(end.exited);
        EXPECT_NE(b.transcript().find("\nCan't read RESTORE.TST; exiting QUORVEX program\n"), std::string::npos);
        const std::string trace = b.trace();
        EXPECT_EQ(count_of(trace, "FORMAT UNIT"), 0u);
        EXPECT_EQ(count_of(trace, "WRITE RESERVED SECTORS"), 0u);
    }
    std::remove(name.c_str());
}

// A three-letter extension gives up its last letter to the tilde, a shorter one gets it appended,
// and a name without one gets ".~". Only the part after the last dot counts, so A.B.TRK becomes
// A.B.TR~.
TEST(SaveFiles, backup_name_ends_the_extension_in_a_tilde)
{
    const struct {
        const char* name;
        const char* backup;
    } cases[] = {
        {"SAVELIST.TRK", "SAVELIST.TR~"},
        {"SAVELIST.KRV", "SAVELIST.KR~"},
        {"MANUFACT.DL", "MANUFACT.DL~"},
        {"LIST.K", "LIST.K~"},
        {"LIST", "LIST.~"},
        {"A.B.TRK", "A.B.TR~"},
    };
    for (const auto& c : cases) {
        char backup[PARAMETER_FIELD_SIZE];
        backup_file_name(c.name, backup);
        EXPECT_STREQ(backup, c.backup) << c.name;
    }
}

// A name already ending in a tilde at full length would be its own backup, and the save would lose
// the old file. A number from 1 up is used then, and the next one if that file exists: D~1, then
// D~2. The extension stays within three characters.
TEST(SaveFiles, a_backup_name_that_is_the_file_itself_gives_way_to_a_free_one)
{
    const struct {
        const char* name;
        const char* taken;  // a file already in the folder, or null
        const char* backup;
    } cases[] = {
        {"MANUFACT.DL~", nullptr, "MANUFACT.D~1"},
        {"manufact.dl~", nullptr, "manufact.d~1"},
        {"MANUFACT.DL~", "MANUFACT.D~1", "MANUFACT.D~2"},
        {"LIST.~~~", nullptr, "LIST.~1"},
        {"SAVELIST.TRK", nullptr, "SAVELIST.TR~"},
    };
    for (const auto& c : cases) {
        // The unnamed stream closes at the end of the statement, so the file exists before a free
        // name is looked for.
        if (c.taken != nullptr)
            std::ofstream(c.taken) << "older";
        char backup[PARAMETER_FIELD_SIZE];
        EXPECT_TRUE(free_backup_file_name(c.name, backup)) << c.name;
        EXPECT_STREQ(backup, c.backup) << c.name;
        if (c.taken != nullptr)
            std::remove(c.taken);
    }
}

// The serial number is the word after "SERIAL " in the track's first
// sector; data without one carry none.
TEST(ManufactureData, the_serial_number_is_the_word_after_the_serial_label)
{
    const struct {
        std::size_t at;  // where "SERIAL " starts
        const char* after;
        const char* serial;  // null: none
    } cases[] = {
        {32, "KV8053A01234", "KV8053A01234"},
        {0, "KV8053A01234 MODEL", "KV8053A01234"},
        {32, "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNO"},
        {32, "", nullptr},
        {32, " KV8053A01234", nullptr},
        {505, "KV8053A01234", nullptr},
        {512, "KV8053A01234", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        std::vector<uint8_t> track(0x10000, 0);
        const std::string text = std::string("SERIAL ") + c.after;
        std::copy(text.begin(), text.end(), track.begin() + std::ptrdiff_t(c.at));
        char serial[SERIAL_NUMBER_SIZE] = "unchanged";
        EXPECT_EQ(serial_number_in(track.data(), serial), c.serial != nullptr);
        if (c.serial != nullptr) {
            EXPECT_STREQ(serial, c.serial);
        }
    }
}

TEST(SaveFiles, a_save_gives_the_outcome_of_its_temporary_file_or_of_taking_the_name)
{
    // No rig runs here, so the test supplies the memory itself: one block with buffer B straight
    // behind buffer A, filled with a byte that can be recognised in the saved file.
    std::vector<uint8_t> block(2 * BUFFER_BYTES, 0x3C);
    bufa = block.data();
    bufb = block.data() + BUFFER_BYTES;
    const std::string folder = scratch_image() + ".sav";
    std::filesystem::create_directory(folder);
    const struct {
        std::string name;
        int temporary;  // what writing the temporary file alone gives
        int saved;
    } cases[] = {
        {scratch_image() + ".new", FILE_WRITTEN, FILE_WRITTEN},
        {"/nonexistent/SAVE.DAT", FILE_CANT_OPEN, FILE_CANT_OPEN},
        // Written beside a folder of that name, the file cannot take it.
        {folder, FILE_WRITTEN, FILE_CANT_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char temporary[TEMPORARY_NAME_SIZE];
        // Writes the temporary file alone first, to learn its name and show at which step a save
        // fails. For the folder this step succeeds and only taking the name fails. The file is
        // removed again so that the check after write_save_file sees only what that call leaves
        // behind.
        EXPECT_EQ(write_temporary_file(c.name.c_str(), bufb, 16, temporary), c.temporary);
        std::remove(temporary);
        EXPECT_EQ(write_save_file(c.name.c_str(), 'B', 16), c.saved);
        EXPECT_FALSE(std::filesystem::exists(temporary));
    }
    std::ifstream saved(cases[0].name, std::ios::binary);
    // Asks for 32 bytes where 16 were saved, so a file that is too long would show; gcount then
    // cuts the string to what was really read.
    std::string bytes(32, '\0');
    saved.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(saved.gcount()));
    EXPECT_EQ(bytes, std::string(16, '\x3C'));
    std::remove(cases[0].name.c_str());
    std::filesystem::remove(folder);
}

// Each write-back stays recorded, one a line, until it is read back, the
// file going with the last; a line that is no record is passed over.
struct WriteBackRecord : EnteredFolder {};

TEST_F(WriteBackRecord, each_write_back_stays_recorded_until_it_is_read_back)
{
    enter("write-back-record");
    char name[PARAMETER_FIELD_SIZE];
    char serial[SERIAL_NUMBER_SIZE];
    EXPECT_FALSE(write_back_recorded(DEFECT_LIST_FILE));
    EXPECT_FALSE(write_back_cut_short(DEFECT_LIST_FILE, "", name, serial));
    write_back_begun(DEFECT_LIST_FILE, "SAVELIST.KRV", "KV8053A01234");
    write_back_begun(MANUFACTURE_FILE, "MANUFACT.DL", "");
    EXPECT_EQ(contents(WRITE_BACK_FILE), "0 KV8053A01234 SAVELIST.KRV\n2 - MANUFACT.DL\n");
    write_back_begun(DEFECT_LIST_FILE, "OTHER.KRV", "KV8053A01234");
    write_back_read_back(MANUFACTURE_FILE, "");
    EXPECT_EQ(contents(WRITE_BACK_FILE), "0 KV8053A01234 OTHER.KRV\n");
    EXPECT_FALSE(write_back_cut_short(MANUFACTURE_FILE, "", name, serial));
    ASSERT_TRUE(write_back_cut_short(DEFECT_LIST_FILE, "KV8053A01234", name, serial));
    EXPECT_STREQ(name, "OTHER.KRV");
    EXPECT_STREQ(serial, "KV8053A01234");
    write_back_read_back(DEFECT_LIST_FILE, "KV8053A01234");
    EXPECT_FALSE(std::filesystem::exists(WRITE_BACK_FILE));
    std::ofstream(WRITE_BACK_FILE) << "no record\n2\n0 SAVELIST.KRV\n2 KV8053A01234 MANUFACT.DL\n";
    EXPECT_FALSE(write_back_recorded(DEFECT_LIST_FILE));
    ASSERT_TRUE(write_back_cut_short(MANUFACTURE_FILE, "KV8053A01234", name, serial));
    EXPECT_STREQ(name, "MANUFACT.DL");
}

// A drive swapped in after a write-back cut short is not the one the record
// names: its record is passed over, and kept, while this drive's serial
// number is known and another; a write-back on this drive replaces the
// item's line, another item's stays.
TEST_F(WriteBackRecord, a_record_is_taken_up_on_its_own_drive_only)
{
    enter("write-back-record-drives");
    char name[PARAMETER_FIELD_SIZE];
    char serial[SERIAL_NUMBER_SIZE];
    write_back_begun(DEFECT_LIST_FILE, "SAVELIST.KRV", "KV8053A01234");
    write_back_begun(MANUFACTURE_FILE, "MANUFACT.DL", "KV8053A01234");
    const struct {
        const char* drive;
        run_file item;
        bool taken;
    } cases[] = {
        {"KV8053A01234", DEFECT_LIST_FILE, true},
        {"KV8053B05678", DEFECT_LIST_FILE, false},
        {"KV8053B05678", MANUFACTURE_FILE, false},
        {"", DEFECT_LIST_FILE, true},  // its track blank after the format
    };
    for (const auto& c : cases) {
        serial[0] = '\0';
        EXPECT_EQ(write_back_cut_short(c.item, c.drive, name, serial), c.taken) << c.drive << " " << int(c.item);
        if (c.taken) {
            EXPECT_STREQ(serial, "KV8053A01234");
        }
    }
    write_back_read_back(DEFECT_LIST_FILE, "KV8053B05678");
    EXPECT_TRUE(write_back_recorded(DEFECT_LIST_FILE));
    write_back_begun(DEFECT_LIST_FILE, "LIST2.KRV", "KV8053B05678");
    EXPECT_EQ(contents(WRITE_BACK_FILE), "0 KV8053B05678 LIST2.KRV\n2 KV8053A01234 MANUFACT.DL\n");
    write_back_begun(MANUFACTURE_FILE, "MANUFACT.DL", "");
    EXPECT_FALSE(write_back_cut_short(MANUFACTURE_FILE, "KV8053A01234", name, serial));
    EXPECT_TRUE(write_back_cut_short(MANUFACTURE_FILE, "", name, serial));
}

}  // namespace
}  // namespace bench
