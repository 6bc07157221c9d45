// Downloading code with WRITE BUFFER: run from RAM, or saved in the
// reserved area; what goes to the drive, the retries and the refusals.
#include <gtest/gtest.h>

#include "drive/drive_commands.h"
#include "drive/firmware_download.h"
#include "utility/drive_rig.h"
#include "utility/test_files.h"

namespace bench {
namespace {

// Files of known bytes are downloaded to the modelled drive, either to be saved or to be run at
// once, and the outcome is checked in the screen transcript, the command trace and the drive
// image. Saving takes its WRITE BUFFER mode, buffer ID and length from the wrbuffer globals, so
// these are set before download_and_save_code is called. The three length bytes are msb, nsb and
// lsb: 0x00, 0x80, 0 asks for 0x008000 = 32768 bytes, and 0x01, 0x00, 0 for 65536. Running from
// RAM needs only primaryname. Faults given to DriveRig make chosen commands fail, which brings out
// the repeats, questions and endings.
void save_as(const std::string& name, uint8_t id, uint8_t msb, uint8_t nsb)
{
    overlayname = name.c_str();
    wrbuffer_mode = DOWNLOAD_SAVE;
    wrbuffer_id = id;
    wrbuffer_msb = msb;
    wrbuffer_nsb = nsb;
    wrbuffer_lsb = 0;
    download_and_save_code();
}

TEST(DownloadAndSave, a_shorter_file_after_a_longer_one_is_sent_with_zeros_after_it)
{
    TestFile longer(numbered_bytes(32768, 1));
    TestFile shorter(numbered_bytes(28672, 2));
    DriveRig b;
    b.run([&] {
        // Both downloads happen in one run, so anything the longer file left in memory is still
        // there when the shorter one is loaded.
        save_as(longer.path, OVERLAY1_ID, 0x01, 0x00);
        save_as(shorter.path, OVERLAY2_ID, 0x01, 0x00);
    });
    DriveImage image = b.image();
    std::vector<uint8_t> want = numbered_bytes(28672, 2);
    // The 64 blocks read back are 64 * 512 = 32768 bytes, 4096 more than the shorter file. That
    // tail must be zeros, not bytes of the longer file.
    want.resize(32768, 0);
    const ReservedAreaMap map = image.eeprom.map();
    for (const TrackAddress& copy : map.of(StoredItem::overlay2))
        EXPECT_EQ(image.reserved_area.read(copy, 64), want);
}

TEST(DownloadAndSave, the_configuration_moves_32768_bytes)
{
    TestFile conf(numbered_bytes(40000, 3));
    DriveRig b;
    b.run([&] { save_as(conf.path, CONFIG_ID, 0x00, 0x80); });
    // The length in the CDB is 00 80 00, or 32768, although the file has 40000 bytes; the rest is
    // not sent.
    EXPECT_EQ(count_of(b.trace(), "cdb=3B 05 15 00 00 00 00 80 00 00 good bytes=32768"), 1u);
    EXPECT_EQ(b.transcript(), "\nLoading file: filename = " + conf.path + "\n\nDownloading file: filename = " +
                                  conf.path + "\n...done downloading and saving " + conf.path + "\n");
}

TEST(DownloadAndSave, failing_twice_offers_another_try_without_loading_again)
{
    TestFile code(numbered_bytes(1000, 4));
    const struct {
        const char* answer;
        bool saved;
    } cases[] = {{"y", true}, {"Y", true}, {"n", false}, {"<ENTER>", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // A failed download is repeated once without a word, so two failures are needed before the
        // question appears. After a yes, the third WRITE BUFFER succeeds.
        DriveRig b({"op=3b,do=check=04/44/00,times=2"});
        b.run([&] { save_as(code.path, OVERLAY1_ID, 0x01, 0x00); }, c.answer);
        const std::string t = b.transcript();
        EXPECT_EQ(count_of(t, "\nLoading file: filename = "), 1u);
        EXPECT_NE(t.find("\nError downloading and saving file: exiting QUORVEX\nDo you want to try again [Y/N] "),
                  std::string::npos);
        // The silent repeat prints no line of its own; a second one appears only when the user
        // agrees to try again. The file is loaded once in either case.
        EXPECT_EQ(count_of(t, "\nDownloading file: filename = "), c.saved ? 2u : 1u);
        EXPECT_EQ(count_of(t, "...done downloading and saving "), c.saved ? 1u : 0u);
    }
}

TEST(DownloadAndSave, failing_once_is_repeated_silently)
{
    TestFile code(numbered_bytes(1000, 4));
    DriveRig b({"op=3b,do=check=04/44/00"});
    b.run([&] { save_as(code.path, OVERLAY1_ID, 0x01, 0x00); });
    EXPECT_EQ(count_of(b.transcript(), "Host status"), 0u);
    // The command that failed and its repeat. No status is printed for the failure, since the
    // repeat went through.
    EXPECT_EQ(count_of(b.trace(), "WRITE BUFFER"), 2u);
}

TEST(DownloadAndSave, not_completing_ends_the_run)
{
    TestFile code(numbered_bytes(1000, 4));
    DriveRig b({"op=3b,do=timeout"});
    const ProgramEnd end = b.run([&] { save_as(code.path, OVERLAY1_ID, 0x01, 0x00); });
    EXPECT_TRUE(end.exited);
    const std::string t = b.transcript();
    // A command that never completes is not offered another try; this message is the last thing on
    // the screen.
    const std::string ending = "\nTimeout downloading and saving file: exiting QUORVEX";
    EXPECT_EQ(t.substr(t.size() - ending.size()), ending);
}

TEST(CodeFiles, an_empty_or_missing_file_is_refused_before_anything_is_sent)
{
    TestFile empty({});
    // An empty file counts as one that can't be loaded, just like a missing one, whether the code
    // is to be saved or executed.
    for (const std::string& name : {empty.path, std::string("/nonexistent/KORVA.XXX")}) {
        SCOPED_TRACE(name);
        {
            DriveRig b;
            b.run([&] { save_as(name, OVERLAY1_ID, 0x01, 0x00); });
            EXPECT_EQ(b.transcript(), "\nLoading file: filename = " + name + "\n\nCan't load  file " + name +
                                          " into buffer: exiting QUORVEX\n");
            EXPECT_EQ(count_of(b.trace(), "WRITE BUFFER"), 0u);
        }
        {
            DriveRig b;
            b.run([&] {
                primaryname = name.c_str();
                download_and_execute_primary();
            });
            // Here the downloading line comes before the file is loaded, so it is on the screen
            // even though no WRITE BUFFER follows.
            EXPECT_EQ(b.transcript(), "\nDownloading primary file: filename = " + name +
                                          "\n\nCan't load primary file " + name + " into buffer: exiting QUORVEX\n");
            EXPECT_EQ(count_of(b.trace(), "WRITE BUFFER"), 0u);
        }
    }
}

TEST(DownloadAndExecute, the_drive_runs_the_code_sent)
{
    TestFile code(numbered_bytes(61440, 5));
    DriveRig b;
    b.run([&] {
        primaryname = code.path.c_str();
        download_and_execute_primary();
    });
    EXPECT_EQ(b.transcript(), "\nDownloading primary file: filename = " + code.path +
                                  "\n...Done downloading and executing Primary file:\n");
    // The length bytes 01 00 00 ask for 65536 bytes whatever the file's size, here 61440. Mode 04
    // runs the code, where saving uses 05.
    EXPECT_EQ(count_of(b.trace(), "cdb=3B 04 10 00 00 00 01 00 00 00 good bytes=65536"), 1u);
    EXPECT_TRUE(b.rig->drive()->status().ram_mode);
}

TEST(DownloadAndExecute, failures_end_the_run_in_their_own_words)
{
    TestFile code(numbered_bytes(100, 6));
    const struct {
        std::string fault;
        std::string ending;
    } cases[] = {
        {"op=3b,do=timeout", "\nTimeout during download and execute of file " + code.path + ": exiting QUORVEX"},
        {"op=3b,do=check=04/44/00,times=2",
         "sensebyte14 = 00\n\nError during download and execute of file " + code.path + ": exiting QUORVEX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        DriveRig b({c.fault});
        const ProgramEnd end = b.run([&] {
            primaryname = code.path.c_str();
            download_and_execute_primary();
        });
        EXPECT_TRUE(end.exited);
        const std::string t = b.transcript();
        EXPECT_EQ(t.substr(t.size() - c.ending.size()), c.ending);
    }
}

}  // namespace
}  // namespace bench
