// The read/write channel area: writing a file to a copy, and saving the
// adaptive data the drive learnt, only from a copy a comparison confirmed.
#include <gtest/gtest.h>

#include <cstring>

#include "drive/code_verification.h"
#include "drive/drive_commands.h"
#include "drive/firmware_download.h"
#include "drive/read_write_channel.h"
#include "drive/reserved_area_map.h"
#include "drive/security_access.h"
#include "run/control_file.h"
#include "utility/drive_rig.h"
#include "utility/test_files.h"

namespace bench {
namespace {

// The read/write channel area is written to and read from a modelled drive, whose options decide
// whether it holds factory or adaptive data. One half of the tests sends a file to one copy
// through write_copy; the other runs check_adaptive, which looks for adaptive data and saves it
// under a name the user types. Both read the reserved area map before anything else, and after_map
// cuts that part off the transcript. Results are judged by the files written, the drive image,
// save_adaptive_flag and the two file name fields.
FactoryOptions adaptive()
{
    FactoryOptions o;
    o.adaptive = true;
    return o;
}

// The CDB alone decides where the data goes, and it always names copy 2. count only supplies the
// number shown after the file name, so a call with 3 prints # 3 for the same place.
void write_copy(const std::string& name, int8_t count)
{
    set_security_access_ram();
    read_reserved_area_map();
    // Built after the map has been read, because it takes the values of rwchancylcpy2 and
    // rwchanheadcpy2 at this moment. The 4 is the number of blocks: 4 * 512 = 2048 bytes, the size
    // of the area.
    const uint8_t cdb[10] = {WRITE_RESERVED_SECTORS, 0, 0, rwchancylcpy2, rwchanheadcpy2, 0, 0, RESERVED_FLAGS, 4, 0};
    std::memcpy(scsi_byte, cdb, sizeof cdb);
    overlayname = name.c_str();
    write_read_write_parameters(count);
}

std::string after_map(const std::string& transcript)
{
    const std::string last = "Read Write head and cylinder locations:\n";
    return transcript.substr(transcript.find(last) + last.size());
}

TEST(ReadWriteParameters, a_file_goes_to_the_copy_the_command_names)
{
    TestFile file(rw_channel_area(true));
    DriveRig b;
    b.run([&] { write_copy(file.path, 2); });
    EXPECT_EQ(after_map(b.transcript()), "\nLoading file: filename = " + file.path +
                                             "  # 2\nDownloading file: filename = " + file.path +
                                             " # 2\n...done downloading and saving " + file.path + " # 2\n");
    DriveImage image = b.image();
    const ReservedAreaMap map = image.eeprom.map();
    // Index 1 is the second copy, which now holds the file. The first must still have its factory
    // contents, which shows that only the named copy was written.
    EXPECT_EQ(image.reserved_area.read(map.of(StoredItem::rw_channel)[1], 4), rw_channel_area(true));
    EXPECT_EQ(image.reserved_area.read(map.of(StoredItem::rw_channel)[0], 4), rw_channel_area(false));
}

TEST(ReadWriteParameters, only_a_file_of_2048_bytes_is_sent)
{
    // Nothing at all, one byte short and one byte over. Each is refused while loading, before any
    // write reaches the drive.
    for (std::size_t size : {std::size_t(0), std::size_t(2047), std::size_t(2049)}) {
        SCOPED_TRACE(size);
        TestFile file(numbered_bytes(size, 9));
        DriveRig b;
        const ProgramEnd end = b.run([&] { write_copy(file.path, 3); });
        EXPECT_TRUE(end.exited);
        EXPECT_EQ(after_map(b.transcript()), "\nLoading file: filename = " + file.path + "  # 3\n\nCan't load  file " +
                                                 file.path + " # 3 into buffer: exiting QUORVEX\n");
        EXPECT_EQ(count_of(b.trace(), "WRITE RESERVED"), 0u);
    }
}

TEST(ReadWriteParameters, not_completing_ends_the_run)
{
    TestFile file(rw_channel_area(false));
    DriveRig b({"op=ea,do=timeout"});
    b.run([&] { write_copy(file.path, 1); });
    const std::string t = b.transcript();
    const std::string ending = "\nTimeout saving read write parameters: exiting QUORVEX";
    EXPECT_EQ(t.substr(t.size() - ending.size()), ending);
}

void check_adaptive()
{
    read_reserved_area_map();
    check_adaptive_read_write_param();
}

TEST(AdaptiveData, no_marker_no_file_and_the_flag_cleared)
{
    const struct {
        const char* what;
        std::function<void(DriveImage&)> prepare;
    } cases[] = {
        {"factory area", nullptr},
        {"six of the seven marker bytes",
         [](DriveImage& image) {
             std::vector<uint8_t> area = rw_channel_area(true);
             // The marker occupies 0x7F5 to 0x7FB; changing its last byte leaves six that match.
             // Every copy gets the same change, so the copies still agree and only the marker can
             // be the reason for refusal.
             area[0x7F5 + 6] = 'x';
             const ReservedAreaMap map = image.eeprom.map();
             for (const TrackAddress& t : map.of(StoredItem::rw_channel))
                 image.reserved_area.write(t, 4, area);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriveRig b({}, c.prepare);
        std::strcpy(rwconfigfilename, "RWCH8053.XXX");
        b.run([&] {
            // Set beforehand, so the 0 expected later shows that the check clears the flag and
            // does not merely leave it alone.
            save_adaptive_flag = 1;
            check_adaptive();
        });
        EXPECT_EQ(save_adaptive_flag, 0);
        EXPECT_EQ(count_of(b.transcript(), "Adaptive data exists"), 0u);
        EXPECT_STREQ(rwconfigfilename, "RWCH8053.XXX");
    }
}

TEST(AdaptiveData, a_typed_name_names_both_fields_and_gets_the_whole_area)
{
    const std::string name = scratch_image() + ".adp";
    DriveRig b({}, nullptr, adaptive());
    std::strcpy(rwconfigfilename, "RWCH8053.XXX");
    b.run(check_adaptive, name + "<ENTER>");
    EXPECT_EQ(save_adaptive_flag, 1);
    EXPECT_STREQ(rwconfigadaptivefilename, name.c_str());
    EXPECT_STREQ(rwconfigfilename, name.c_str());
    EXPECT_EQ(read_bytes(name), rw_channel_area(true));
    // The data is first written under the same name with .$$$ in place of the four characters
    // .adp, and takes its final name when whole. Nothing may remain under the temporary name.
    EXPECT_FALSE(std::filesystem::exists(name.substr(0, name.size() - 4) + ".$$$"));
    EXPECT_NE(b.transcript().find("\nAdaptive data exists on drive...\nEnter filename to save Adaptive data "
                                  "ADAPTIVE.ADP = default name :" +
                                  name),
              std::string::npos);
    std::filesystem::remove(name);
}

TEST(AdaptiveData, a_name_is_kept_to_the_79_characters_of_its_field)
{
    std::string kept = "q" + std::to_string(::getpid());
    // Padded to exactly 79 characters: a start of q12345 would get 73 more. With the 15 characters
    // of OVERFLOWING.ADP, 94 are typed, and the last 15 must reach neither the field nor the name
    // of the file.
    kept += std::string(79 - kept.size(), 'N');
    DriveRig b({}, nullptr, adaptive());
    b.run(check_adaptive, kept + "OVERFLOWING.ADP<ENTER>");
    EXPECT_STREQ(rwconfigadaptivefilename, kept.c_str());
    EXPECT_EQ(read_bytes(kept), rw_channel_area(true));
    std::filesystem::remove(kept);
}

TEST(AdaptiveData, a_file_that_cannot_be_made_whole_is_not_left_behind)
{
    // The name of a folder: written beside it, the file cannot take its name.
    const std::string folder = scratch_image() + ".adp";
    std::filesystem::create_directory(folder);
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"/nonexistent/ADAPTIVE.ADP", "\nCan't open /nonexistent/ADAPTIVE.ADP; exiting QUORVEX program\n"},
        {folder, "\nCan't write " + folder + "; exiting QUORVEX program\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveRig b({}, nullptr, adaptive());
        const ProgramEnd end = b.run(check_adaptive, c.name + "<ENTER>");
        EXPECT_TRUE(end.exited);
        const std::string t = b.transcript();
        EXPECT_EQ(t.substr(t.size() - c.message.size()), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.substr(0, folder.size() - 4) + ".$$$"));
    // The failed save must remove its temporary file but leave alone what already had the name.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove(folder);
}

TEST(AdaptiveData, an_odd_third_copy_is_not_saved_the_confirmed_first_is)
{
    const std::string name = scratch_image() + ".adp";
    // The fault applies to every read of the third copy, so reading again cannot cure it. The two
    // n keys decline what is asked before the file name is typed.
    DriveRig b({"op=e8,cyl=6,head=3,do=corrupt,times=all"}, nullptr, adaptive());
    b.run(check_adaptive, "nn" + name + "<ENTER>");
    EXPECT_EQ(save_adaptive_flag, 1);
    EXPECT_NE(b.transcript().find("Copy 1 of data good.\nCopy 2 of data good.\nCopy 3 of data bad.\n"),
              std::string::npos);
    // The whole area is intact in the file, so the data came from a confirmed copy and not from
    // the corrupted one.
    EXPECT_EQ(read_bytes(name), rw_channel_area(true));
    std::filesystem::remove(name);
}

TEST(AdaptiveData, no_confirmed_copy_saves_nothing_and_says_so)
{
    DriveRig b({"op=e8,cyl=1,head=3,do=timeout"}, nullptr, adaptive());
    std::strcpy(rwconfigfilename, "RWCH8053.XXX");
    // No file name is among the keys: without a confirmed copy the run ends before asking for one,
    // and the flag and rwconfigfilename stay as they would with no adaptive data.
    b.run(check_adaptive, "nnn");
    EXPECT_EQ(save_adaptive_flag, 0);
    EXPECT_STREQ(rwconfigfilename, "RWCH8053.XXX");
    const std::string t = b.transcript();
    const std::string ending = "Copy 3 of data bad.\n\nThere is one bad copy on the drive. Do you wish to retry: Y/N \n"
                               "\nNo copy of the read write parameters was confirmed: no adaptive data saved\n";
    EXPECT_EQ(t.substr(t.size() - ending.size()), ending);
}

}  // namespace
}  // namespace bench
