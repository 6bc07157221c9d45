// quorvex-drive's commands, run in-process: what they write and show, and
// one line on standard error with status 2 for anything they refuse.
#include "bench/tools/drive_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bench/drive/defect_list.h"
#include "bench/drive/reserved_items.h"
#include "bench/drive_fixture.h"

namespace bench::testing {
namespace {

// These tests call run_drive_tool() in-process with string streams, then check its status, both
// outputs and the drive image it leaves on disk. ok() is for commands that must succeed in silence
// on standard error, and expect_refused() for those that must fail with one line. The image at
// path is what the tool and the simulated drive share: a test may prepare it with one and look at
// it through the other. An open drive holds the image and the tool is then refused, so
// drive.reset() comes before the tool is used again, and reopen() after it.
struct ToolRun {
    int status = 0;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty vector, just as an empty file does, so tests that
// care about the difference check the size or whether the file exists.
std::vector<std::uint8_t> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opening for output truncates an existing file, and the stream closes on return, so the bytes are
// on file before the tool is run on it.
void put_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class DriveToolTest : public DriveTest {
protected:
    // Only collects the results and asserts nothing, so the same helper serves runs that should
    // succeed and runs that should be refused.
    ToolRun tool(std::vector<std::string> args)
    {
        std::ostringstream out, err;
        ToolRun r;
        r.status = run_drive_tool(args, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // A failed ASSERT here returns from this helper only, so the test goes on to its next step and
    // may report failures that follow from the first.
    void ok(std::vector<std::string> args)
    {
        const ToolRun r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "");
    }
    std::string dir() const { return std::filesystem::path(path).parent_path().string(); }
    // Names a file in the directory of the image, so whatever a test writes lies beside it.
    std::string at(const char* name) const { return (std::filesystem::path(path).parent_path() / name).string(); }
};

// Refused: status 2, one line on standard error saying what, nothing changed.
void expect_refused(const ToolRun& r, const std::string& part)
{
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The empty case has to stop here. For an empty string find() returns npos and size() - 1
    // wraps to the same value, so the next check would pass without any message.
    ASSERT_FALSE(r.err.empty());
    // The first newline must also be the last character, which allows exactly one line, properly
    // ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("quorvex-drive: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

TEST_F(DriveToolTest, create_options_shape_the_factory_image)
{
    ok({"create", path, "--spin-up", "customer", "--adaptive", "--defects", "30", "--no-jumper", "--key",
        "0123456789"});
    const DriveImage image = stored();
    EXPECT_EQ(image.eeprom.read(0x41), 0x04);
    EXPECT_FALSE(image.jumper_installed);
    EXPECT_EQ(image.access_key, (AccessKey{0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_EQ(read_stored_defects(image).lists.primary.size(), 30u);
    const ReservedAreaMap map = image.eeprom.map();
    for (TrackAddress t : map.of(StoredItem::rw_channel)) {
        const auto area = image.reserved_area.read(t, rw_channel_sectors);
        // The marker is the seven characters from 7F5h up to and including 7FBh, and with
        // --adaptive it has to be in all three copies.
        EXPECT_EQ(std::string(area.begin() + 0x7F5, area.begin() + 0x7FC), "Adapted");
    }
    // No code stored: ROM mode; the manufacture data carry the serial number.
    EXPECT_TRUE(compare_copies(image, StoredItem::primary).blank);
    const auto mfg = image.reserved_area.read(map.manufacture_data, korva_geometry.sectors_per_track);
    EXPECT_NE(std::string(mfg.begin(), mfg.begin() + 64).find("SERIAL KV8053"), std::string::npos);

    // Replacing the image without options must bring back all the defaults, so nothing of the
    // customized drive may carry over into the new one.
    ok({"create", path, "--force"});
    const DriveImage plain = stored();
    EXPECT_EQ(plain.eeprom.read(0x41), 0x00);
    EXPECT_TRUE(plain.jumper_installed);
    EXPECT_EQ(plain.access_key, factory_access_key);
    EXPECT_EQ(read_stored_defects(plain).lists.primary.size(), std::size_t(factory_defect_count));
    const auto area = plain.reserved_area.read(plain.eeprom.map().of(StoredItem::rw_channel)[0], rw_channel_sectors);
    EXPECT_NE(std::string(area.begin() + 0x7F5, area.begin() + 0x7FC), "Adapted");
}

TEST_F(DriveToolTest, create_refuses_bad_options_without_echoing_a_key)
{
    struct Case {
        std::vector<std::string> options;
        const char* part;
    };
    // The bad keys cover both ways to be wrong: twelve digits instead of ten, and ten characters
    // of which two are not hex. The lone --key at the end of the arguments has no value to take.
    for (const Case& c : {Case{{"--defects", "many"}, "--defects 'many'"}, Case{{"--defects", "5000"}, "--defects"},
                          Case{{"--key", "0123456789AB"}, "ten hex digits"}, Case{{"--key", "01234567zz"}, "ten hex"},
                          Case{{"--spin-up", "sometimes"}, "'sometimes'"}, Case{{"--key"}, "--key wants a value"},
                          Case{{"--fast"}, "unknown option '--fast'"}}) {
        std::vector<std::string> args{"create", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun r = tool(args);
        expect_refused(r, c.part);
        // Both bad keys in the table begin with these eight digits, so a single search finds
        // either of them, even if only part of the key was printed.
        EXPECT_EQ(r.err.find("01234567"), std::string::npos) << "the key was echoed: " << r.err;
        // The options must be judged before the file is created, so a refusal leaves nothing at
        // the path.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Options anywhere among a command's arguments, joined with '=' or cut short
// while unambiguous.
TEST_F(DriveToolTest, options_take_the_forms_users_type)
{
    ok({"create", "--defects=3", "--spin", "customer", path, "--key=0123456789", "--no-j"});
    DriveImage image = stored();
    EXPECT_EQ(read_stored_defects(image).lists.primary.size(), 3u);
    EXPECT_EQ(image.eeprom.read(0x41), 0x04);
    EXPECT_EQ(image.access_key, (AccessKey{0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_FALSE(image.jumper_installed);

    ok({"track", path, "--out=" + at("t.bin"), "7", "0", "1"});
    EXPECT_EQ(file_bytes(at("t.bin")).size(), 512u);
    ok({"fault", path, "op=28,do=timeout"});
    ok({"fault", "--cl", path});
    EXPECT_TRUE(stored().faults.empty());

}

// -h is --help wherever an option may stand, and a command's help is its own
// usage; neither touches a file (a "-h" or "--help" image is never made).
TEST_F(DriveToolTest, help_is_the_programs_or_the_commands_own_usage)
{
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    for (const Case& c : {
             Case{{"--he"}, "usage: quorvex-drive COMMAND ..."},
             Case{{"-h"}, "usage: quorvex-drive COMMAND ..."},
             Case{{"create", "--help"}, "usage: quorvex-drive create FILE [--force]"},
             Case{{"create", "-h"}, "usage: quorvex-drive create FILE [--force]"},
             Case{{"create", path, "-h"}, "usage: quorvex-drive create FILE [--force]"},
             Case{{"info", "-h"}, "usage: quorvex-drive info FILE"},
             Case{{"eeprom", "--help"}, "usage: quorvex-drive eeprom FILE ADDR[=VALUE] ..."},
             Case{{"track", "--help"}, "usage: quorvex-drive track FILE CYL HEAD COUNT"},
             Case{{"defects", "-h"}, "usage: quorvex-drive defects FILE --out F"},
             Case{{"samples", "--help"}, "usage: quorvex-drive samples DIR"},
             Case{{"fault", "-h"}, "usage: quorvex-drive fault FILE FAULT | --clear"},
             Case{{"jumper", "--help"}, "usage: quorvex-drive jumper FILE on|off"},
         }) {
        const ToolRun r = tool(c.args);
        EXPECT_EQ(r.status, 0) << c.args.back();
        EXPECT_EQ(r.out.rfind(c.first_line, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DriveToolTest, create_without_a_file_shows_its_usage_and_never_the_key)
{
    const ToolRun r = tool({"create", "--key", "0123456789"});
    expect_refused(r, "usage: quorvex-drive create FILE");
    EXPECT_EQ(r.err.find("0123456789"), std::string::npos) << "the key was echoed: " << r.err;
    // With the file missing, the option's name must not be taken for it and a file called --key
    // created in the working directory.
    EXPECT_FALSE(std::filesystem::exists("--key"));
}

TEST_F(DriveToolTest, create_refuses_an_existing_file_unless_forced)
{
    ok({"create", path, "--defects", "3"});
    // The byte is changed from its default so that the later checks can tell a kept image, where
    // it is 04h, from a replaced one, where it is 00h.
    ok({"eeprom", path, "41=04"});
    const std::vector<std::uint8_t> before = file_bytes(path);
    expect_refused(tool({"create", path}), "create: " + path + " exists (--force replaces it)");
    EXPECT_EQ(file_bytes(path), before);
    ok({"create", path, "--force"});
    EXPECT_EQ(stored().eeprom.read(0x41), 0x00);
    EXPECT_EQ(read_stored_defects(stored()).lists.primary.size(), std::size_t(factory_defect_count));

    // Not only an image: any file there is kept.
    put_file(at("notes.txt"), {'k', 'e', 'e', 'p'});
    expect_refused(tool({"create", at("notes.txt"), "--adaptive"}), "exists");
    EXPECT_EQ(file_bytes(at("notes.txt")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(DriveToolTest, info_summarises_mode_spin_up_map_copies_defects_and_faults_but_never_the_key)
{
    ok({"create", path, "--spin-up", "customer", "--defects", "9"});
    ToolRun r = tool({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line :
         {"power-up mode      ROM (no primary code stored)",
          "spin-up byte       04h (customer: the ROM code leaves the spindle stopped)", "jumper J6-9,10     installed",
          "  manufacture data    04/00", "  primary code        00/00  02/00  05/00  blank",
          "  defect list         01/02  03/02  06/02  agree", "  read/write channel  01/03  03/03  06/03  agree",
          "defect list        9 primary, 0 grown, 72 bytes of descriptors (copy 1)", "faults             none"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;
    // The key's bytes nowhere but in the folder's random name, which may hold them.
    std::string shown = r.out;
    for (std::size_t at = shown.find(path); at != std::string::npos; at = shown.find(path))
        shown.erase(at, path.size());
    EXPECT_EQ(shown.find("5A"), std::string::npos) << r.out;
    EXPECT_EQ(shown.find("5a"), std::string::npos) << r.out;

    // Stored code on the drive, one overlay copy spoilt, a fault armed.
    ok({"eeprom", path, "41=00"});
    reopen();
    take_attention();
    ASSERT_TRUE(download(0x05, 0x10, std::vector<std::uint8_t>(5000, 0x11), 65536).good());
    ASSERT_TRUE(download(0x05, 0x18, std::vector<std::uint8_t>(5000, 0x22), 65536).good());
    ASSERT_TRUE(security(access_level_ram).good());
    ASSERT_TRUE(write_sectors({2, 2}, 1, std::vector<std::uint8_t>(512, 0x23)).good());
    ASSERT_TRUE(write_eeprom(0x41, 0x04).good());
    drive.reset();
    ok({"fault", path, "op=e8,cyl=1,head=2,do=corrupt,times=all"});
    r = tool({"info", path});
    for (const char* line : {"power-up mode      RAM (the stored primary code)", "spin-up byte       04h (customer)\n",
                             "  primary code        00/00  02/00  05/00  agree",
                             "  overlay 1           00/02  02/02  05/02  differ (copy 2 differs)",
                             "faults             1 armed until cleared\n  op=e8,cyl=1,head=2,times=all,do=corrupt"})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\n" << r.out;

    ok({"create", path, "--force", "--adaptive", "--no-jumper"});
    r = tool({"info", path});
    EXPECT_NE(r.out.find("ROM (jumper J6-9,10 removed)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("06/03  agree, adaptive data"), std::string::npos) << r.out;
}

TEST_F(DriveToolTest, eeprom_prints_and_sets_bytes_in_the_order_given)
{
    ok({"create", path});
    EXPECT_EQ(tool({"eeprom", path, "41"}).out, "00\n");
    // Values are printed as two hex digits, so 40 here is 64, the sectors on a track. Leading
    // zeros in the address make no difference.
    EXPECT_EQ(tool({"eeprom", path, "0051"}).out, "40\n");
    // Setting says what changed.
    EXPECT_EQ(tool({"eeprom", path, "7ff=a5"}).out, "07FF: FF -> A5\n");
    EXPECT_EQ(tool({"eeprom", path, "7FF"}).out, "A5\n");
    EXPECT_EQ(stored().eeprom.read(0x7FF), 0xA5);
    EXPECT_EQ(tool({"eeprom", path, "41=4"}).out, "0041: 00 -> 04\n");
    // Setting a byte to the value it has succeeds and is marked as unchanged, so a repeated
    // command is not an error.
    EXPECT_EQ(tool({"eeprom", path, "41=04"}).out, "0041: 04 -> 04 (unchanged)\n");
    EXPECT_EQ(stored().eeprom.read(0x41), 0x04);
    // Several at once, each seeing the ones before it.
    EXPECT_EQ(tool({"eeprom", path, "41", "7ff=5a", "7ff", "51"}).out, "04\n07FF: A5 -> 5A\n5A\n40\n");
    EXPECT_EQ(stored().eeprom.read(0x7FF), 0x5A);
}

TEST_F(DriveToolTest, jumper_sets_j6_of_an_existing_image_and_says_what_changed)
{
    ok({"create", path});
    // The whole file is kept for the end of the test. Switching the jumper off and on again must
    // give back the same bytes, so nothing else, such as a counter or a time, may be touched on
    // the way.
    const std::vector<std::uint8_t> fresh = file_bytes(path);
    EXPECT_EQ(tool({"jumper", path, "off"}).out, "jumper J6-9,10: installed -> removed\n");
    EXPECT_FALSE(stored().jumper_installed);
    EXPECT_NE(tool({"info", path}).out.find("jumper J6-9,10     removed"), std::string::npos);
    // The word is taken in any case, and repeating a setting is reported as unchanged but not
    // refused.
    EXPECT_EQ(tool({"jumper", path, "OFF"}).out, "jumper J6-9,10: removed -> removed (unchanged)\n");
    EXPECT_EQ(tool({"jumper", path, "on"}).out, "jumper J6-9,10: removed -> installed\n");
    EXPECT_TRUE(stored().jumper_installed);
    EXPECT_EQ(file_bytes(path), fresh) << "the jumper alone changed";
}

TEST_F(DriveToolTest, bad_input_is_one_line_and_status_2_and_leaves_the_image_as_it_was)
{
    ok({"create", path});
    const std::vector<std::uint8_t> before = file_bytes(path);
    struct Case {
        std::vector<std::string> args;
        const char* part;
    };
    // A path that does not exist. It serves as a missing image and as a missing input file, and
    // the loop checks that no command creates it.
    const std::string missing = at("nothing.drive");
    // One of the rows sets 41=01 and then names address 800h, past the end. The valid part must
    // not be stored either, so the arguments have to be checked as a whole before the image is
    // written.
    for (const Case& c : {
             Case{{}, "no command"},
             Case{{"format", path}, "unknown command 'format'"},
             Case{{"info", missing}, "no such drive image"},
             Case{{"eeprom", missing, "41"}, "no such drive image"},
             Case{{"eeprom", path, "800"}, "past the EEPROM's end"},
             Case{{"eeprom", path, "800=1"}, "past the EEPROM's end"},
             Case{{"eeprom", path, "xyz"}, "'xyz' is not a hex address"},
             Case{{"eeprom", path, "41=100"}, "'100' is not a hex byte"},
             Case{{"eeprom", path, "41=01", "800"}, "past the EEPROM's end"},
             Case{{"eeprom", path}, "usage: quorvex-drive eeprom"},
             Case{{"track", path, "8", "0", "1", "--out", at("t.bin")}, "run past the reserved area"},
             Case{{"track", path, "7", "3", "65", "--out", at("t.bin")}, "run past the reserved area"},
             Case{{"track", path, "zz", "0", "1", "--out", at("t.bin")}, "cylinder 'zz'"},
             Case{{"track", path, "1", "2", "0", "--out", at("t.bin")}, "COUNT '0'"},
             Case{{"track", path, "1", "2", "64", "--in", missing}, "nothing.drive"},
             Case{{"track", path, "1", "2", "64", "--sideways", at("t.bin")}, "track: unknown option '--sideways'"},
             Case{{"track", path, "1", "2", "64", "--out", at("t.bin"), "--in", at("t.bin")},
                  "usage: quorvex-drive track"},
             Case{{"track", path, "1", "2", "64", "--out"}, "track: --out wants a value"},
             Case{{"info", path, "--all"}, "info: unknown option '--all'"},
             Case{{"create", path, "--force=yes"}, "create: --force takes no value"},
             Case{{"create", path, "0123456789"}, "usage: quorvex-drive create FILE"},
             Case{{"--vers=2"}, "--version takes no value"},
             Case{{"--verbose", "info", path}, "unknown command '--verbose'"},
             Case{{"defects", path}, "usage: quorvex-drive defects"},
             Case{{"fault", path, "op=e8,do=explode"}, "bad fault 'op=e8,do=explode'"},
             Case{{"fault", path}, "usage: quorvex-drive fault"},
             Case{{"jumper", path, "removed"}, "jumper: 'removed' is not on or off"},
             Case{{"jumper", path}, "usage: quorvex-drive jumper FILE on|off"},
             Case{{"jumper", path, "on", "off"}, "usage: quorvex-drive jumper"},
             Case{{"jumper", missing, "off"}, "no such drive image"},
         }) {
        // The row without arguments needs its own label, because args[0] and back() must not be
        // used on an empty vector.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back());
        expect_refused(tool(c.args), c.part);
        // The comparison covers the whole image after each row, so a command that is refused late
        // but has already written something is caught at once.
        EXPECT_EQ(file_bytes(path), before);
        EXPECT_FALSE(std::filesystem::exists(missing));
        // The output file must not appear for a refused track command, so its arguments are
        // checked before that file is opened.
        EXPECT_FALSE(std::filesystem::exists(at("t.bin")));
    }
}

TEST_F(DriveToolTest, track_out_and_in_move_sectors_from_the_start_of_the_track_on)
{
    ok({"create", path});
    const DriveImage image = stored();
    const TrackAddress mfg = image.eeprom.map().manufacture_data;
    // Cylinder 4 head 0 is where the factory map puts the manufacture data. The numbers are typed
    // here and the map is used for the expected bytes, so the two have to agree.
    ok({"track", path, "4", "0", "64", "--out", at("mfg.trk")});
    EXPECT_EQ(file_bytes(at("mfg.trk")), image.reserved_area.read(mfg, 64));

    // 70 sectors from cylinder 7 head 3 would run off the area; from head 2
    // they run on into head 3.
    std::vector<std::uint8_t> data(70 * 512);
    // The second term shifts the pattern by one for each sector: byte 0 of sector 0 is 0 and byte
    // 0 of sector 1 is 3584 + 1, which is 1 in eight bits. Neighbouring sectors therefore differ,
    // and a sector stored in the wrong place would be noticed.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 7 + i / 512);
    put_file(at("in.bin"), data);
    // From head 2, 64 sectors fill the track and the other 6 go on to head 3, the last track of
    // the area.
    ok({"track", path, "7", "2", "70", "--in", at("in.bin")});
    EXPECT_EQ(stored().reserved_area.read({7, 2}, 70), data);
}

TEST_F(DriveToolTest, track_in_refuses_a_file_that_is_not_count_sectors_long)
{
    ok({"create", path});
    const std::vector<std::uint8_t> before = file_bytes(path);
    // The sizes lie on both sides of the right one, 35840: nothing at all, 100 bytes short, one
    // sector short, one byte over and one sector over. A short file is not padded and a long one
    // is not cut.
    for (const std::size_t size : {std::size_t(0), std::size_t(70 * 512 - 100), std::size_t(69 * 512),
                                   std::size_t(70 * 512 + 1), std::size_t(71 * 512)}) {
        SCOPED_TRACE(size);
        put_file(at("in.bin"), std::vector<std::uint8_t>(size, 0x6B));
        expect_refused(tool({"track", path, "7", "2", "70", "--in", at("in.bin")}),
                       "track: " + at("in.bin") + " holds " + std::to_string(size) + " bytes, not 70 x 512 = 35840");
        EXPECT_EQ(file_bytes(path), before);
    }
}

TEST_F(DriveToolTest, defects_out_is_exactly_what_read_defect_data_returns)
{
    ok({"create", path, "--defects", "17"});
    ok({"defects", path, "--out", at("list.krv")});
    reopen();
    take_attention();
    // In ROM mode the drive refuses READ DEFECT DATA with 2/04/00, so code must be running before
    // its answer can be compared with the file.
    run_code();
    const Answer a = read_defect_data();
    ASSERT_TRUE(a.good());
    EXPECT_EQ(file_bytes(at("list.krv")), a.data);
    // The header and 17 descriptors of eight bytes make 140 bytes. The fixed size guards against
    // two equal but wrong lists.
    EXPECT_EQ(a.data.size(), 4u + 17 * 8);
}

TEST_F(DriveToolTest, samples_fit_a_factory_drive)
{
    ok({"samples", at("bench")});
    const auto sample = [this](const char* name) {
        return file_bytes((std::filesystem::path(dir()) / "bench" / name).string());
    };
    // The comparison needs no file: a factory image with default options is built in memory, the
    // same as a plain create would use.
    const DriveImage factory = factory_image({});
    const ReservedAreaMap map = factory.eeprom.map();

    const std::vector<std::uint8_t> ee = sample("EEPR8053.XXX");
    // The file has 265 records of three bytes, at offsets 0 to 794, and then the FFh at 795 that
    // ends them. Two more bytes bring it to 798.
    ASSERT_EQ(ee.size(), 798u);
    EXPECT_EQ(ee[795], 0xFF);
    std::vector<bool> seen(Eeprom::size_bytes, false);
    int differ = 0;
    for (std::size_t r = 0; r < 265; ++r) {
        // A record is the address, high byte first, and then the value. FFh as a first byte would
        // read as the end mark, so no record may begin with it.
        const std::uint16_t a = std::uint16_t(ee[3 * r] << 8 | ee[3 * r + 1]);
        ASSERT_NE(ee[3 * r], 0xFF) << "record " << r;
        ASSERT_TRUE(Eeprom::holds(a));
        EXPECT_FALSE(seen[a]) << "address " << a << " twice";
        seen[a] = true;
        differ += ee[3 * r + 2] != factory.eeprom.read(a);
    }
    // At least one value has to differ from the factory's, or applying the file would change
    // nothing and a test of the update could not see it work.
    EXPECT_GT(differ, 0);
    EXPECT_FALSE(seen[0x41]) << "the spin-up byte is the utility's to set";
    // Applied to the factory EEPROM, the file leaves the map and counts alone.
    Eeprom updated = factory.eeprom;
    // The records are applied to a copy, so the factory EEPROM stays as it was for the comparisons
    // that follow.
    for (std::size_t r = 0; r < 265; ++r)
        updated.write(std::uint16_t(ee[3 * r] << 8 | ee[3 * r + 1]), ee[3 * r + 2]);
    const ReservedAreaMap after = updated.map();
    EXPECT_EQ(after.copies, map.copies);
    EXPECT_EQ(after.manufacture_data, map.manufacture_data);
    EXPECT_EQ(updated.read(0x51), factory.eeprom.read(0x51));
    EXPECT_EQ(updated.read(0x56), factory.eeprom.read(0x56));
    EXPECT_EQ(updated.read(0x57), factory.eeprom.read(0x57));
    // These addresses must occur in the file itself. Without this check, the map and counts could
    // agree above simply because the file left them out.
    for (std::uint16_t a : {0x51, 0x56, 0x57, 0x90, 0x95, 0x1CB, 0x1F0})
        EXPECT_TRUE(seen[a]) << a;

    const std::vector<std::uint8_t> rw = sample("RWCH8053.XXX");
    ASSERT_EQ(rw.size(), 2048u);
    EXPECT_NE(std::string(rw.begin() + 0x7F5, rw.begin() + 0x7FC), "Adapted");
    for (const char* code : {"CONF8053.XXX", "KORVA.XXX", "KORVA1.XXX", "KORVA2.XXX"}) {
        const std::vector<std::uint8_t> c = sample(code);
        EXPECT_FALSE(c.empty()) << code;
        EXPECT_LE(c.size(), 65536u) << code;
        EXPECT_TRUE(std::any_of(c.begin(), c.end(), [](std::uint8_t b) { return b != 0; })) << code;
    }
    // The primary code has to fit in one stored copy, because the drive cuts longer code to the
    // copy size when it saves it.
    EXPECT_LE(sample("KORVA.XXX").size(), std::size_t(map.copy_sectors(StoredItem::primary, korva_geometry)) * 512);
}

TEST_F(DriveToolTest, fault_arms_in_the_image_until_cleared)
{
    ok({"create", path});
    ok({"fault", path, "op=00,do=check=04/44/00,times=all"});
    ok({"fault", path, "do=noselect,nth=9"});
    // The stored text is the tool's own form and not what was typed: times and nth come before do,
    // whatever order the user chose.
    EXPECT_EQ(stored().faults, (std::vector<std::string>{"op=00,times=all,do=check=04/44/00", "nth=9,do=noselect"}));
    reopen();
    // The armed fault answers ahead of the power-up attention, which would otherwise have given
    // 6/29/00 to this first command.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "4/44/00");
    drive.reset();
    ok({"fault", path, "--clear"});
    EXPECT_TRUE(stored().faults.empty());
    reopen();
    // With the faults cleared, the first command after opening gets the ordinary attention again,
    // so nothing of the fault is left.
    EXPECT_EQ(exec({0, 0, 0, 0, 0, 0}).sense, "6/29/00");
}

// A stored fault that does not parse (the image's checksum is right, so it
// was written so) is damage, to the tool as to the drive: one line, the
// same words, the stored bytes escaped.  Clearing the faults repairs it.
TEST_F(DriveToolTest, stored_fault_that_does_not_parse_is_damage_to_tool_and_drive_alike)
{
    DriveImage image = factory_image({});
    // The second fault contains an escape character, a bell, the byte FFh, a quote and a
    // backslash. Printed raw, it could act on the terminal or blur where the quoted text ends.
    image.faults = {"op=e8,do=corrupt", "op=e8,do=\x1b[2J\a\xff\"x\\"};
    std::string error;
    // The image is written with save_image() and not through the fault command, which refuses a
    // fault it cannot parse.
    ASSERT_TRUE(save_image(path, image, error)) << error;
    const std::vector<std::uint8_t> before = file_bytes(path);

    // Control and high bytes appear as \x and two upper-case digits, and the quote and backslash
    // get a backslash in front, so the message stays on one line. The fault is counted from one,
    // as the second of two.
    const std::string damage = path +
                               ": the image is damaged (stored fault 2 of 2, \"op=e8,do=\\x1B[2J\\x07\\xFF\\\"x\\\\\", "
                               "does not parse; quorvex-drive fault FILE --clear drops the stored faults)";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", path},
                                                 {"eeprom", path, "41"},
                                                 {"eeprom", path, "41=04"},
                                                 {"fault", path, "op=00,do=timeout"},
                                                 {"defects", path, "--out", at("list.krv")}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = tool(args);
        expect_refused(r, damage);
        EXPECT_EQ(r.err, "quorvex-drive: " + damage + "\n");
        EXPECT_EQ(file_bytes(path), before);
    }
    EXPECT_FALSE(KorvaDrive::open(path, clock, bus, error));
    // The drive has to report the damage in the same words as the tool, without the tool's name in
    // front.
    EXPECT_EQ(error, damage);

    // Clearing must work on an image that the other commands refuse, since it is the repair the
    // message recommends. The reopen at the end shows that the drive accepts the result.
    ok({"fault", path, "--clear"});
    EXPECT_NE(tool({"info", path}).out.find("faults             none\n"), std::string::npos);
    reopen();
}

// What info lists is what the drive arms, in the notation `fault` writes.
TEST_F(DriveToolTest, info_lists_stored_faults_as_the_drive_reads_them)
{
    DriveImage image = factory_image({});
    // Spaces, capitals and the order of the fields all differ from the normal form, which info
    // must show as op=e8,times=all,do=corrupt.
    image.faults = {" OP=E8 , Do=Corrupt,times=ALL"};
    std::string error;
    ASSERT_TRUE(save_image(path, image, error)) << error;
    const ToolRun r = tool({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("faults             1 armed until cleared\n  op=e8,times=all,do=corrupt\n"), std::string::npos)
        << r.out;
}

// A writer killed before its rename leaves its temporary beside the image,
// FILE.XXXXXX (or FILE.journal.XXXXXX, a stale journal's copy) still
// without permissions.  The next program to hold the
// image removes it and nothing else; while a writer is live, no other
// program holds the image.
TEST_F(DriveToolTest, only_the_temporaries_of_killed_writers_go_at_the_next_open)
{
    ok({"create", path});
    const std::vector<std::string> killed = {path + ".Ab3dE9", path + ".000000", path + ".journal.x0Y1z2"};
    const auto leave_killed = [&] {
        for (const std::string& temp : killed) {
            put_file(temp, std::vector<std::uint8_t>(1000, 0x55));
            ASSERT_EQ(::chmod(temp.c_str(), 0), 0);
        }
    };
    const auto expect_killed_gone = [&](bool gone) {
        for (const std::string& temp : killed)
            EXPECT_EQ(std::filesystem::exists(temp), !gone) << temp;
    };
    // The user's: other names, or the pattern's with permissions.
    const std::vector<std::string> users = {path + ".tmp", path + ".backup", path + ".Ab3dE9x", path + ".journal.tmp",
                                             at("other.Ab3dE9")};
    for (const std::string& mine : users)
        put_file(mine, {'m', 'i', 'n', 'e'});
    ASSERT_EQ(::symlink(killed[0].c_str(), (path + ".Link00").c_str()), 0);

    leave_killed();
    ok({"info", path});
    expect_killed_gone(true);
    leave_killed();
    reopen();
    expect_killed_gone(true);

    leave_killed();
    expect_refused(tool({"info", path}), "in use by process");
    expect_killed_gone(false);
    drive.reset();
    ok({"eeprom", path, "41"});
    expect_killed_gone(true);

    for (const std::string& mine : users)
        EXPECT_EQ(file_bytes(mine), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'})) << mine;
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".Link00"));
}

TEST_F(DriveToolTest, a_changed_image_keeps_its_permissions)
{
    ok({"create", path});
    // A change is written to a temporary file that is renamed over the image, so the mode does not
    // carry over by itself. 0640 is set by hand as a mode that the new file must be given on
    // purpose.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ok({"eeprom", path, "41=04"});
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}

}  // namespace
}  // namespace bench::testing
