// The file service's DOS names: the bench folder is drive C:, and only its
// regular files are files to the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utility/entered_folder.h"
#include "platform/dos_names.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

using bench::contents;

// The bench folder, a folder in it, and the folder it sits in (`top`, where
// no name may lead).
struct BenchFolder : bench::EnteredFolder {
    void SetUp() override
    {
        enter("dos-files", "bench");
        fs::create_directories("Sub");
        std::ofstream("Sub/Lower.krv") << "sub";
    }
};

TEST_F(BenchFolder, dos_names_map_onto_the_folder_as_drive_c)
{
    struct Case {
        const char* dos;
        const char* host;  // nullptr: names no file
    };
    const Case cases[] = {
        {"X.KRV", "X.KRV"},
        {"C:X.KRV", "X.KRV"},
        {"c:\\X.KRV", "X.KRV"},
        {"\\X.KRV", "X.KRV"},
        {"/X.KRV", "X.KRV"},
        {".\\X.KRV", "X.KRV"},
        {"..\\UP.KRV", "UP.KRV"},
        {"../UP.KRV", "UP.KRV"},
        {"SUB\\..\\..\\..\\UP.KRV", "UP.KRV"},
        {"C:\\SUB\\LOWER.KRV", "Sub/Lower.krv"},
        {"sub/new.krv", "Sub/new.krv"},
        {"SUB\\\\LOWER.KRV", "Sub/Lower.krv"},
        {"NULL.KRV", "NULL.KRV"},
        {"COM5", "COM5"},
        {"CONFIG.SYS", "CONFIG.SYS"},
        {"D:X.KRV", nullptr},
        {"a:\\X.KRV", nullptr},
        {"C:X:Y", nullptr},
        {"NUL", nullptr},
        {"nul.txt", nullptr},
        {"SUB\\CON", nullptr},
        {"Aux", nullptr},
        {"PRN.DAT", nullptr},
        {"COM1", nullptr},
        {"com4.krv", nullptr},
        {"LPT1", nullptr},
        {"LPT3.X", nullptr},
        {"", nullptr},
        {"C:", nullptr},
        {"\\", nullptr},
        {"..", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string host = "unchanged";
        EXPECT_EQ(dos_host_name(c.dos, host), c.host != nullptr);
        if (c.host) {
            EXPECT_EQ(host, c.host);
        }
    }
}

// Two spellings of one file have one true name; so the utility can tell
// that a name typed is one another file of the run already has.
TEST_F(BenchFolder, every_spelling_of_a_file_has_one_true_name)
{
    struct Case {
        const char* dos;
        const char* truename;  // nullptr: names no file
    };
    const Case cases[] = {
        {"manufact.dl", "C:\\MANUFACT.DL"},
        {"C:MANUFACT.DL", "C:\\MANUFACT.DL"},
        {"c:\\.\\Manufact.Dl", "C:\\MANUFACT.DL"},
        {"sub\\..\\MANUFACT.DL", "C:\\MANUFACT.DL"},
        {"C:\\SUB\\lower.krv", "C:\\SUB\\LOWER.KRV"},
        {"D:MANUFACT.DL", nullptr},
        {"NUL", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        char truename[128] = "unchanged";
        EXPECT_EQ(dos_truename(c.dos, truename, sizeof truename), c.truename != nullptr ? 0 : -1);
        if (c.truename) {
            EXPECT_STREQ(truename, c.truename);
        }
    }
    char small[8];
    EXPECT_EQ(dos_truename("MANUFACT.DL", small, sizeof small), -1);
}

// A file's time in the DOS packing, as the offer of a saved copy shows it.
TEST_F(BenchFolder, a_files_time_comes_in_the_dos_packing)
{
    std::ofstream("DATED.KRV") << "dated";
    std::tm local{};
    local.tm_year = 1994 - 1900;
    local.tm_mon = 3 - 1;
    local.tm_mday = 17;
    local.tm_hour = 10;
    local.tm_min = 21;
    local.tm_sec = 34;
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "DATED.KRV", times, 0), 0);
    const int handle = dos_open_read("DATED.KRV");
    ASSERT_GE(handle, 0);
    uint16_t date = 0;
    uint16_t time = 0;
    EXPECT_EQ(dos_get_file_time(handle, &date, &time), 0);
    dos_close(handle);
    EXPECT_EQ(date, (1994 - 1980) << 9 | 3 << 5 | 17);
    EXPECT_EQ(time, 10 << 11 | 21 << 5 | 34 / 2);
}

TEST_F(BenchFolder, no_name_writes_or_reads_outside_the_folder)
{
    std::ofstream(top / "SECRET.KRV") << "outside";
    for (const char* name : {"../UP.KRV", "..\\..\\UP.KRV", "/UP.KRV", "C:\\UP.KRV"}) {
        SCOPED_TRACE(name);
        std::FILE* f = dos_fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(name, f);
        EXPECT_EQ(dos_fclose(f), 0);
        EXPECT_EQ(contents("UP.KRV"), name);
        EXPECT_FALSE(fs::exists(top / "UP.KRV"));
        EXPECT_FALSE(fs::exists("/UP.KRV"));
    }
    EXPECT_EQ(dos_open_read("../SECRET.KRV"), -1);
    EXPECT_EQ(dos_rename("UP.KRV", "..\\MOVED.KRV"), 0);
    EXPECT_TRUE(fs::exists("MOVED.KRV"));
    EXPECT_EQ(dos_delete("..\\SECRET.KRV"), -1);
    EXPECT_EQ(contents(top / "SECRET.KRV"), "outside");
    EXPECT_EQ(dos_fopen("D:\\UP.KRV", "wb"), nullptr);
    EXPECT_EQ(dos_fopen("NUL", "wb"), nullptr);
    EXPECT_EQ(dos_open_read("CON"), -1);
}

// A FIFO would block an open (and the bench with it); a device or a folder
// never gives a file's bytes.  None is opened, replaced, renamed or deleted.
TEST_F(BenchFolder, only_regular_files_are_files)
{
    ASSERT_EQ(::mkfifo("PIPE.KRV", 0600), 0);
    fs::create_symlink("/dev/null", "DEVICE.KRV");
    fs::create_directory("FOLDER.KRV");
    std::ofstream("PLAIN.KRV") << "plain";
    fs::create_symlink("PLAIN.KRV", "LINK.KRV");
    for (const char* name : {"PIPE.KRV", "device.krv", "FOLDER.KRV"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos_open_read(name), -1);
        EXPECT_EQ(dos_fopen(name, "rb"), nullptr);
        EXPECT_EQ(dos_fopen(name, "wb"), nullptr);
        EXPECT_EQ(dos_fopen(name, "w"), nullptr);
        EXPECT_EQ(dos_rename("PLAIN.KRV", name), -1);
        EXPECT_EQ(dos_rename(name, "MOVED.KRV"), -1);
        EXPECT_EQ(dos_delete(name), -1);
    }
    EXPECT_TRUE(fs::is_fifo("PIPE.KRV"));
    EXPECT_TRUE(fs::is_symlink("DEVICE.KRV"));
    EXPECT_TRUE(fs::is_directory("FOLDER.KRV"));
    EXPECT_FALSE(fs::exists("MOVED.KRV"));

    // A symlink to a regular file is that file.
    const int handle = dos_open_read("LINK.KRV");
    ASSERT_GE(handle, 0);
    char text[8] = {};
    EXPECT_EQ(dos_read(handle, text, sizeof text), 5);
    EXPECT_STREQ(text, "plain");
    dos_close(handle);
}

}  // namespace
