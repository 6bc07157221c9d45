// The program's files served from an overlay in memory: the program sees
// its own writes, renames and deletions, and the folder beneath stays as
// it was.
#include "bench/dos/folder_overlay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/platform.h"
#include "utility/entered_folder.h"

namespace {

namespace fs = std::filesystem;

using bench::contents;
using bench::FolderOverlay;

struct OverOverlay : bench::EnteredFolder {
    void SetUp() override
    {
        enter("folder-overlay");
        std::ofstream("MANUFACT.DL") << "old data";
        std::ofstream("Eeprom.Dat") << "eeprom";
        fs::create_directory("SUB");
        std::ofstream("SUB/INNER.TXT") << "inner";
        dos_serve_files_from(&overlay);
    }
    void TearDown() override
    {
        dos_serve_files_from(nullptr);
        EnteredFolder::TearDown();
    }
    std::string program_reads(const char* name)
    {
        std::FILE* f = dos_fopen(name, "rb");
        if (!f)
            return "(none)";
        std::string text;
        for (int c; (c = std::fgetc(f)) != EOF;)
            text += char(c);
        dos_fclose(f);
        return text;
    }
    bool program_writes(const char* name, const char* text, const char* mode = "wb")
    {
        std::FILE* f = dos_fopen(name, mode);
        return f && std::fputs(text, f) >= 0 && dos_fclose(f) == 0;
    }
    FolderOverlay overlay{"."};
};

TEST_F(OverOverlay, the_program_sees_its_changes_and_the_folder_keeps_its_files)
{
    ASSERT_TRUE(program_writes("MANUFACT.DL", "new data"));
    ASSERT_TRUE(program_writes("control.cfg", "a\nb\n", "w"));  // text: CR LF
    ASSERT_TRUE(program_writes("sub\\made.txt", "made"));
    EXPECT_EQ(dos_rename("EEPROM.DAT", "EEPROM.BAK"), 0);
    EXPECT_EQ(dos_delete("sub\\inner.txt"), 0);

    EXPECT_EQ(program_reads("manufact.dl"), "new data");
    EXPECT_EQ(program_reads("CONTROL.CFG"), "a\r\nb\r\n");  // a new file found without regard to case
    EXPECT_EQ(program_reads("SUB\\MADE.TXT"), "made");
    EXPECT_EQ(program_reads("EEPROM.BAK"), "eeprom");
    EXPECT_EQ(program_reads("EEPROM.DAT"), "(none)");
    EXPECT_EQ(program_reads("SUB\\INNER.TXT"), "(none)");
    EXPECT_EQ(dos_delete("EEPROM.DAT"), -1);
    EXPECT_EQ(dos_rename("GONE.DAT", "X.DAT"), -1);
    EXPECT_FALSE(program_writes("NOFOLDER\\X.DAT", "x"));

    // The handle form reads the same files.
    const int h = dos_open_read("manufact.dl");
    ASSERT_GE(h, 0);
    char buffer[16] = {};
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer), 8);
    EXPECT_EQ(dos_close(h), 0);

    EXPECT_EQ(contents("MANUFACT.DL"), "old data");
    EXPECT_EQ(contents("Eeprom.Dat"), "eeprom");
    EXPECT_EQ(contents("SUB/INNER.TXT"), "inner");
    for (const char* made : {"control.cfg", "EEPROM.BAK", "SUB/made.txt"})
        EXPECT_FALSE(fs::exists(made)) << made;

    // Written out over a copy of the folder, the changes are files.
    fs::create_directories("copy/SUB");
    std::ofstream("copy/Eeprom.Dat") << "eeprom";
    std::ofstream("copy/SUB/INNER.TXT") << "inner";
    std::string error;
    ASSERT_TRUE(overlay.write_over("copy", error)) << error;
    EXPECT_EQ(contents("copy/MANUFACT.DL"), "new data");
    EXPECT_EQ(contents("copy/EEPROM.BAK"), "eeprom");
    EXPECT_FALSE(fs::exists("copy/Eeprom.Dat"));
    EXPECT_FALSE(fs::exists("copy/SUB/INNER.TXT"));
}

// A killed bench leaves a file as far as the program had handed it on:
// what its stream still held is lost, and nothing it does later lands.
TEST_F(OverOverlay, an_abandoned_stream_keeps_what_it_handed_on_and_writes_nothing_more)
{
    std::FILE* f = dos_fopen("SAVE.DAT", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("handed on", f);
    std::fflush(f);
    std::fputs(" and buffered", f);
    overlay.abandon_open_files();
    std::fclose(f);
    FolderOverlay::Bytes bytes;
    ASSERT_TRUE(overlay.read("SAVE.DAT", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "handed on");
}

// DOS's read-only attribute, on the host folder (a file nobody may write,
// whoever runs the bench) and in the overlay alike: the file is read but
// neither written, deleted nor replaced by a rename; renamed itself, it
// keeps the attribute; and its time is the file's, through a handle of
// either kind.
void read_only_holds(OverOverlay& t)
{
    EXPECT_EQ(dos_fopen("MANUFACT.DL", "wb"), nullptr);
    EXPECT_NE(dos_delete("MANUFACT.DL"), 0);
    ASSERT_TRUE(t.program_writes("NEW.DL", "new data"));
    EXPECT_NE(dos_rename("NEW.DL", "MANUFACT.DL"), 0);
    EXPECT_EQ(t.program_reads("MANUFACT.DL"), "old data");
    ASSERT_EQ(dos_rename("MANUFACT.DL", "MANUFACT.DL~"), 0);
    EXPECT_EQ(dos_fopen("MANUFACT.DL~", "wb"), nullptr);
    EXPECT_EQ(t.program_reads("MANUFACT.DL~"), "old data");
    const int handle = dos_open_read("MANUFACT.DL~");
    ASSERT_GE(handle, 0);
    std::uint16_t date = 0, time = 0;
    EXPECT_EQ(dos_get_file_time(handle, &date, &time), 0);
    EXPECT_GE(date >> 9, 2000 - 1980);
    dos_close(handle);
}

TEST_F(OverOverlay, a_file_nobody_may_write_is_read_only_on_the_host_folder_and_in_the_overlay)
{
    fs::permissions("MANUFACT.DL", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    read_only_holds(*this);
    FolderOverlay::Bytes bytes;
    EXPECT_FALSE(overlay.read("MANUFACT.DL", bytes));
    dos_serve_files_from(nullptr);
    read_only_holds(*this);
    EXPECT_EQ(fs::status("MANUFACT.DL~").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(OverOverlay, a_file_made_read_only_in_the_overlay_is_written_out_so)
{
    overlay.make_read_only("MANUFACT.DL");
    read_only_holds(*this);
    fs::create_directory("out");
    ASSERT_EQ(std::system("cp MANUFACT.DL Eeprom.Dat out/"), 0);
    std::string error;
    ASSERT_TRUE(overlay.write_over("out", error)) << error;
    EXPECT_FALSE(fs::exists("out/MANUFACT.DL"));
    EXPECT_EQ(contents("out/MANUFACT.DL~"), "old data");
    EXPECT_EQ(fs::status("out/MANUFACT.DL~").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(contents("MANUFACT.DL"), "old data");
}

}  // namespace
