// The file service keeps the bench's drive image away from the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utility/entered_folder.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

using bench::contents;

// A scratch folder made the current one, as the program's current directory.
struct InScratchFolder : bench::EnteredFolder {
    void SetUp() override
    {
        enter("hidden-file");
        std::ofstream("korva.drive") << "image";
        std::ofstream("OTHER.DAT") << "other";
    }
    void TearDown() override
    {
        dos_hide_host_file(nullptr);
        EnteredFolder::TearDown();
    }
};

TEST_F(InScratchFolder, the_drive_image_under_any_spelling_is_no_file_to_the_program)
{
    dos_hide_host_file((folder / "korva.drive").c_str());
    for (const char* name : {"korva.drive", "KORVA.DRIVE", "./korva.drive", "korva.drive.journal", "korva.drive.Ab3dE9"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos_open_read(name), -1);
        EXPECT_EQ(dos_fopen(name, "rb"), nullptr);
        EXPECT_EQ(dos_fopen(name, "w"), nullptr);
        EXPECT_EQ(dos_rename("OTHER.DAT", name), -1);
        EXPECT_EQ(dos_rename(name, "MOVED.DAT"), -1);
        EXPECT_EQ(dos_delete(name), -1);
    }
    EXPECT_EQ(contents("korva.drive"), "image");
    EXPECT_EQ(contents("OTHER.DAT"), "other");
    EXPECT_FALSE(fs::exists("korva.drive.Ab3dE9"));
    EXPECT_FALSE(fs::exists("korva.drive.journal"));

    // Names beside it that are not its own are files like any other.
    for (const char* name : {"korva.drive.tmp", "korva.drive.Ab3dE90", "korva.drive.Ab3d_9"}) {
        SCOPED_TRACE(name);
        std::FILE* f = dos_fopen(name, "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(dos_fclose(f), 0);
        EXPECT_EQ(dos_delete(name), 0);
    }

    // Every other file is served as before; with nothing hidden, so is the image.
    const int handle = dos_open_read("other.dat");
    EXPECT_GE(handle, 0);
    dos_close(handle);
    dos_hide_host_file(nullptr);
    EXPECT_EQ(dos_rename("KORVA.DRIVE", "MOVED.DAT"), 0);
    EXPECT_EQ(contents("MOVED.DAT"), "image");
}

}  // namespace
