// The campaign's judge: each rule on a drive image changed the way a run
// could leave it, and the CSV that carries the verdicts between machines.
#include "bench/campaign/judge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/campaign/results.h"
#include "bench/drive/factory.h"
#include "bench/drive/image.h"
#include "bench/drive/reserved_items.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

class JudgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "judge-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
        dir = pattern;
        std::string error;
        ASSERT_TRUE(save_image(image_path(), factory_image({}), error)) << error;
        put("QUORVEX.CFG", {'c', 'f', 'g'});
        reference.start = read_drive_data(image_path());
        ASSERT_TRUE(reference.start.opens);
        ASSERT_GT(reference.start.defects.size(), 4u);
        reference.start_files = read_folder_files(dir.string(), "korva.drive");
        clean = {RunEnd::success, "", reference.start, reference.start_files};
        reference.careful = clean;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string image_path() const { return (dir / "korva.drive").string(); }
    void change(void (*how)(DriveImage&))
    {
        DriveImage image;
        std::string error;
        ASSERT_TRUE(load_image(image_path(), image, error)) << error;
        how(image);
        ASSERT_TRUE(save_image(image_path(), image, error)) << error;
    }
    void put(const std::string& name, std::vector<std::uint8_t> bytes)
    {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Judgement judged(const RunFacts& facts) { return judge(reference, clean, facts); }
    // A run whose careful rerun, should the judge ask for one, recovers.
    RunFacts facts(RunEnd end, const std::string& transcript = {}) const
    {
        return {dir.string(), "korva.drive", end, transcript, false, false, [this] { return &reference.careful; }};
    }

    fs::path dir;
    Reference reference;
    EndState clean;
};

// Formats the whole reserved area, so the manufacture data goes with the defect list.
void lose_list(DriveImage& image) { image.reserved_area.format_all(); }

TEST_F(JudgeTest, an_image_that_does_not_open_is_named_without_the_runs_folder)
{
    put("korva.drive", {'n', 'o', 't'});
    const Judgement j = judged(facts(RunEnd::success));
    EXPECT_EQ(j.verdict, Verdict::bad);
    EXPECT_NE(j.detail.find("korva.drive"), std::string::npos) << j.detail;
    EXPECT_EQ(j.detail.find(dir.string()), std::string::npos) << j.detail;
}

TEST_F(JudgeTest, lost_data_is_bad_unless_a_named_whole_file_holds_it)
{
    change(lose_list);
    const Judgement lost = judged(facts(RunEnd::failure));
    EXPECT_EQ(lost.verdict, Verdict::bad);
    EXPECT_EQ(lost.detail, "lost: defect list and manufacture data (READ DEFECT DATA finds no list)");

    put("SAVELIST.KRV", reference.start.defects);
    std::vector<std::uint8_t> mfg = reference.start.manufacture;
    mfg.resize(0xFFFF);
    put("MANUFACT.DL", mfg);
    // Files the transcript does not name are not the run's saves.
    EXPECT_EQ(judged(facts(RunEnd::failure)).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts(RunEnd::failure, "saved as SAVELIST.KRV and manufact.dl")).verdict, Verdict::good);

    // A list file cut short is no copy.
    put("SAVELIST.KRV", {reference.start.defects.begin(), reference.start.defects.end() - 1});
    EXPECT_EQ(judged(facts(RunEnd::failure, "SAVELIST.KRV MANUFACT.DL")).detail,
              "lost: defect list (READ DEFECT DATA finds no list)");
}

TEST_F(JudgeTest, accepted_losses_are_counted_apart)
{
    change(lose_list);
    std::vector<std::uint8_t> list = reference.start.defects;
    list[list.size() / 2] ^= 0xFF;
    put("SAVELIST.KRV", list);
    std::vector<std::uint8_t> mfg = reference.start.manufacture;
    put("MANUFACT.DL", mfg);
    RunFacts f = facts(RunEnd::failure, "SAVELIST.KRV MANUFACT.DL");
    EXPECT_EQ(judged(f).verdict, Verdict::bad);
    f.corrupt_every_read = true;
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_corrupt);
    f.corrupt_every_read = false;
    f.accepted_loss = true;
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_operator);
}

TEST_F(JudgeTest, a_success_whose_saves_each_hold_one_byte_read_wrong_every_time_is_accepted_only_under_that_fault)
{
    put("MANUFACT.DL", {1, 2, 3, 4});
    clean.files = read_folder_files(dir.string(), "korva.drive");
    clean.files["MANUFACT.DL"][2] = 9;
    RunFacts f = facts(RunEnd::success);
    EXPECT_EQ(judged(f).verdict, Verdict::bad);
    f.corrupt_every_read = true;
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_corrupt);
    EXPECT_EQ(judged(f).detail, "success unlike the clean run's: file MANUFACT.DL at 0002h: 03h, the clean run's 09h, "
                                "saved with the corrupted byte");
    // A second save read wrong the same way (the defect list beside it).
    put("SAVELIST.KRV", {7, 7});
    clean.files["SAVELIST.KRV"] = {7, 8};
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_corrupt);
    clean.files["MANUFACT.DL"][3] = 9;
    EXPECT_EQ(judged(f).verdict, Verdict::bad) << "two bytes of one file";
}

// A kill's rerun that saved again what the killed run had saved read wrong
// keeps the killed run's copy as a backup: the killed run's saves stay, as
// a failure's do beside its careful rerun.
TEST_F(JudgeTest, a_kills_rerun_may_leave_the_killed_runs_saves_beside_the_clean_runs_files)
{
    clean.files = read_folder_files(dir.string(), "korva.drive");
    put("MANUFACT.DL~", {1, 2, 3});
    RunFacts f = facts(RunEnd::success, "Previous MANUFACT.DL kept as MANUFACT.DL~");
    EXPECT_EQ(judged(f).verdict, Verdict::bad);
    EXPECT_EQ(judged(f).detail, "success unlike the clean run's: file MANUFACT.DL~: not in the clean run's folder");
    f.killed = true;
    EXPECT_EQ(judged(f).verdict, Verdict::good) << judged(f).detail;
    put("QUORVEX.CFG", {'x'});
    EXPECT_EQ(judged(f).verdict, Verdict::bad) << "a file of the clean run's otherwise";
}

// Two corruptions that met the same byte leave what no host can tell:
// counted apart, on the same rules as the sole copy's.
TEST_F(JudgeTest, what_identical_corruptions_leave_is_counted_apart)
{
    change([](DriveImage& image) { image.eeprom.bytes[0x0100] ^= 0xFF; });
    RunFacts f = facts(RunEnd::success);
    EXPECT_EQ(judged(f).verdict, Verdict::bad);
    f.identical_corruptions = true;
    const Judgement j = judged(f);
    EXPECT_EQ(j.verdict, Verdict::accepted_identical);
    EXPECT_NE(j.detail.find("success unlike the clean run's: EEPROM at 0100h"), std::string::npos) << j.detail;
    change(lose_list);
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_identical);
    EXPECT_EQ(judged(f).detail.rfind("lost: defect list", 0), 0u) << judged(f).detail;
    // A failure whose careful rerun cannot do without the byte stored wrong.
    std::string error;
    ASSERT_TRUE(save_image(image_path(), factory_image({}), error)) << error;
    RunFacts failed = facts(RunEnd::failure);
    EndState again = reference.careful;
    again.end = RunEnd::failure;
    failed.rerun = [&] { return &again; };
    EXPECT_EQ(judged(failed).verdict, Verdict::bad);
    failed.identical_corruptions = true;
    EXPECT_EQ(judged(failed).verdict, Verdict::accepted_identical);
    EXPECT_EQ(judged(failed).detail.rfind("not recoverable: the careful rerun's end: failure", 0), 0u)
        << judged(failed).detail;
}

TEST_F(JudgeTest, success_must_leave_the_clean_runs_drive_and_files_and_every_run_must_end_in_bounds)
{
    EXPECT_EQ(judged(facts(RunEnd::success)).verdict, Verdict::good);
    put("SAVELIST.KRV", {1, 2, 3});
    EXPECT_EQ(judged(facts(RunEnd::success)).detail,
              "success unlike the clean run's: file SAVELIST.KRV: not in the clean run's folder");
    clean.files["SAVELIST.KRV"] = {1, 2, 4};
    EXPECT_EQ(judged(facts(RunEnd::success)).detail,
              "success unlike the clean run's: file SAVELIST.KRV at 0002h: 03h, the clean run's 04h");
    clean.files["MANUFACT.DL"] = {9};
    clean.files["SAVELIST.KRV"] = {1, 2, 3};
    EXPECT_EQ(judged(facts(RunEnd::success)).detail,
              "success unlike the clean run's: file MANUFACT.DL: missing, the clean run's 1 bytes");
    clean.files.erase("MANUFACT.DL");
    change([](DriveImage& image) { image.eeprom.write(0x41, 0x04); });
    EXPECT_EQ(judged(facts(RunEnd::success)).detail, "success unlike the clean run's: EEPROM at 0041h: 04h, the clean run's 00h");
    EXPECT_EQ(judged(facts(RunEnd::time_limit)).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts(RunEnd::wall_bound)).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts(RunEnd::unanswered)).verdict, Verdict::unanswered);
    put("korva.drive", {1, 2, 3});
    EXPECT_EQ(judged(facts(RunEnd::failure)).verdict, Verdict::bad);
}

TEST_F(JudgeTest, a_failure_is_good_only_when_the_careful_rerun_ends_as_the_clean_run)
{
    change([](DriveImage& image) { image.eeprom.write(0x41, 0x04); });
    RunFacts f = facts(RunEnd::failure);
    int reruns = 0;
    EndState again = clean;
    f.rerun = [&] {
        ++reruns;
        return &again;
    };
    EXPECT_EQ(judged(f).verdict, Verdict::good);
    EXPECT_EQ(reruns, 1);
    again.end = RunEnd::failure;
    again.last_words = "Timeout reading EEPROM value: exiting QUORVEX";
    EXPECT_EQ(judged(f).detail, "not recoverable: the careful rerun's end: failure, the clean run's success; its last "
                                "words: Timeout reading EEPROM value: exiting QUORVEX");
    reference.careful.drive.image.eeprom.write(0x123, 0x11);
    again = reference.careful;
    again.drive.image.eeprom.write(0x123, 0x5A);
    EXPECT_EQ(judged(f).detail, "not recoverable: after the careful rerun, EEPROM at 0123h: 5Ah, the clean run's 11h");
    reference.careful = clean;
    // Files the failed run left beside the clean run's (its saves, their
    // backups) may stay; one of the clean run's must be there as it is.
    again = clean;
    again.files["MANUFACT.DL~"] = {1};
    EXPECT_EQ(judged(f).verdict, Verdict::good);
    again.files.erase("QUORVEX.CFG");
    EXPECT_EQ(judged(f).detail, "not recoverable: after the careful rerun, file QUORVEX.CFG: missing, the clean run's 3 bytes");
    // A success is never rerun.
    reruns = 0;
    judged(facts(RunEnd::success));
    EXPECT_EQ(reruns, 0);
}

// A folder with an older MANUFACT.DL: the clean run keeps it as
// MANUFACT.DL~.  A failure's careful rerun that saves what the drive then
// holds as MANUFACT.DL~ moves that older backup on to MANUFACT.D~1, which
// loses nothing; the bytes gone from every name, or a save of the clean
// run's own unlike it, are still not recovered.
TEST_F(JudgeTest, a_careful_rerun_may_move_an_operators_older_backup_on_to_another_name_but_never_lose_it)
{
    put("MANUFACT.DL", {'o', 'l', 'd'});
    reference.start_files = read_folder_files(dir.string(), "korva.drive");
    clean.files = reference.start_files;
    clean.files["MANUFACT.DL"] = {'n', 'e', 'w'};
    clean.files["MANUFACT.DL~"] = {'o', 'l', 'd'};
    reference.careful = clean;
    EndState again = clean;
    again.files["MANUFACT.DL~"] = {'d', 'r', 'v'};
    again.files["MANUFACT.D~1"] = {'o', 'l', 'd'};
    RunFacts f = facts(RunEnd::failure);
    f.rerun = [&] { return &again; };
    EXPECT_EQ(judged(f).verdict, Verdict::good);
    again.files.erase("MANUFACT.D~1");
    EXPECT_EQ(judged(f).detail, "not recoverable: after the careful rerun, file MANUFACT.DL~ at 0000h: 64h, the clean run's 6Fh");
    again.files["MANUFACT.D~1"] = {'o', 'l', 'd'};
    again.files["MANUFACT.DL"] = {'o', 'l', 'd'};
    EXPECT_EQ(judged(f).detail, "not recoverable: after the careful rerun, file MANUFACT.DL at 0000h: 6Fh, the clean run's 6Eh");
}

TEST_F(JudgeTest, an_operators_file_changed_or_gone_must_be_in_a_backup_the_transcript_names)
{
    put("QUORVEX.CFG", {'c', 'f', 'x'});
    EXPECT_EQ(judged(facts(RunEnd::success)).detail,
              "the operator's file QUORVEX.CFG was replaced, kept under no name the transcript gives: file "
              "QUORVEX.CFG at 0002h: 78h, at the start 67h");
    put("QUORVEX.CF~", {'c', 'f', 'g'});
    EXPECT_EQ(judged(facts(RunEnd::failure)).verdict, Verdict::bad) << "a backup the transcript does not name";
    clean.files = read_folder_files(dir.string(), "korva.drive");
    EXPECT_EQ(judged(facts(RunEnd::success, "Previous QUORVEX.CFG kept as QUORVEX.CF~")).verdict, Verdict::good);
    fs::remove(dir / "QUORVEX.CFG");
    fs::remove(dir / "QUORVEX.CF~");
    EXPECT_EQ(judged(facts(RunEnd::success)).detail,
              "the operator's file QUORVEX.CFG is gone, kept under no name the transcript gives");
}

// A file of only zeros holds no data: the utility keeps no backup of one,
// and replacing it loses nothing.
TEST_F(JudgeTest, an_operators_file_of_only_zeros_may_be_replaced_or_go)
{
    put("MANUFACT.DL", {0, 0, 0});
    put("EMPTY.DL", {});
    reference.start_files = read_folder_files(dir.string(), "korva.drive");
    put("MANUFACT.DL", {'m', 'f', 'g'});
    fs::remove(dir / "EMPTY.DL");
    clean.files = read_folder_files(dir.string(), "korva.drive");
    EXPECT_EQ(judged(facts(RunEnd::success)).verdict, Verdict::good);
}

// A variant of the folder whose clean run fails (a file the action needs
// is missing) fails for a reason of its own: a fault's failure is judged by
// its careful rerun, not taken for the clean run's ending.
TEST_F(JudgeTest, where_every_failure_is_rerun_a_failure_is_judged_by_its_rerun_though_the_clean_run_failed_too)
{
    clean.end = RunEnd::failure;
    clean.drive.image.eeprom.write(0x123, 0x11);
    reference.careful = clean;
    change([](DriveImage& image) { image.eeprom.write(0x123, 0x5A); });
    RunFacts f = facts(RunEnd::failure);
    EXPECT_EQ(judged(f).detail, "failure unlike the clean run's: EEPROM at 0123h: 5Ah, the clean run's 11h");
    reference.rerun_every_failure = true;
    EXPECT_EQ(judged(f).verdict, Verdict::good);
    EXPECT_TRUE(judged(f).rerun);
    EndState again = reference.careful;
    again.drive.image.eeprom.write(0x123, 0x5A);
    f.rerun = [&] { return &again; };
    EXPECT_EQ(judged(f).detail, "not recoverable: after the careful rerun, EEPROM at 0123h: 5Ah, the clean run's 11h");
}

TEST(DriveDifference, names_the_item_its_first_differing_offset_and_both_values)
{
    const DriveImage want = factory_image({});
    const ReservedAreaMap map = want.eeprom.map();
    const int track = int(want.reserved_area.geometry().track_bytes());
    struct Case {
        void (*how)(DriveImage&, const ReservedAreaMap&, int);
        const char* says;
    };
    const Case cases[] = {
        {[](DriveImage& d, const ReservedAreaMap&, int) { d.eeprom.write(0x7FF, d.eeprom.read(0x7FF) ^ 0xFF); },
         "EEPROM at 07FFh"},
        {[](DriveImage& d, const ReservedAreaMap& m, int) {
             std::vector<std::uint8_t> t = d.reserved_area.read(m.of(StoredItem::rw_channel)[2], 4);
             t[0x7F5] ^= 1;
             d.reserved_area.write(m.of(StoredItem::rw_channel)[2], 4, t);
         },
         "read/write channel copy 3 (track 06/03) at 07F5h"},
        {[](DriveImage& d, const ReservedAreaMap& m, int t) {
             // The second track of a primary copy of 120 sectors.
             std::vector<std::uint8_t> bytes(std::size_t(2 * t), 0);
             bytes[std::size_t(t) + 2] = 0x77;
             d.reserved_area.write(m.of(StoredItem::primary)[1], 2 * t / 512, bytes);
         },
         "primary code copy 2 (track 02/00) at 8002h: 77h, the clean run's 00h"},
        {[](DriveImage& d, const ReservedAreaMap& m, int) { d.reserved_area.format_track(m.manufacture_data); },
         "manufacture-data track (track 04/00) at 0000h"},
        {[](DriveImage& d, const ReservedAreaMap&, int) { d.reserved_area.write({7, 3}, 1, std::vector<std::uint8_t>{0, 9}); },
         "reserved track 07/03 at 0001h: 09h, the clean run's 00h"},
        {[](DriveImage& d, const ReservedAreaMap&, int) { d.access_key[0] ^= 1; }, "the access key differs from the clean run's"},
        {[](DriveImage& d, const ReservedAreaMap&, int) { d.jumper_installed = false; },
         "the J6 jumper: out, the clean run's in"},
        {[](DriveImage& d, const ReservedAreaMap&, int) { d.faults.push_back("op=any,do=timeout"); },
         "armed faults: op=any,do=timeout, the clean run's none"},
    };
    EXPECT_EQ(drive_difference(want, want, "the clean run's"), "");
    for (const Case& c : cases) {
        DriveImage now = want;
        c.how(now, map, track);
        EXPECT_EQ(drive_difference(now, want, "the clean run's").rfind(c.says, 0), 0u)
            << drive_difference(now, want, "the clean run's");
    }
    // The key's bytes are a secret: never shown.
    DriveImage now = want;
    now.access_key[0] ^= 1;
    EXPECT_EQ(drive_difference(now, want, "the clean run's"), "the access key differs from the clean run's");
}

TEST(CampaignCsv, rows_come_back_as_written_whatever_their_fields_hold)
{
    const fs::path path = fs::temp_directory_path() / ("rows-" + std::to_string(getpid()) + ".csv");
    std::vector<Row> rows(2);
    rows[0] = {"G", "careful", 0, "(clean run: 3 commands)", "", "none", "", "success", Verdict::good, "", "", ""};
    rows[1] = {"G",       "hurried",         12, "READ EEPROM", "Reading \"EEPROM\", at 41h\nnext", "timeout",
               "op=any,nth=12,do=timeout", "failure", Verdict::bad, "lost: defect list", "bad/G-hurried-k12-timeout",
               "older MANUFACT.DL, MANUFACT.DL~ taken"};
    std::string error;
    ASSERT_TRUE(write_csv(path.string(), rows, error)) << error;
    std::vector<Row> back;
    // Two shards concatenated: the second header is skipped.
    ASSERT_TRUE(read_csv(path.string(), back, error)) << error;
    ASSERT_TRUE(read_csv(path.string(), back, error)) << error;
    fs::remove(path);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[1].step, rows[1].step);
    EXPECT_EQ(back[1].notation, rows[1].notation);
    EXPECT_EQ(back[3].verdict, Verdict::bad);
    EXPECT_EQ(back[3].variant, rows[1].variant);
    EXPECT_EQ(back[3].cell(), "G hurried 12 timeout in older MANUFACT.DL, MANUFACT.DL~ taken");
}

}  // namespace
}  // namespace bench::campaign
