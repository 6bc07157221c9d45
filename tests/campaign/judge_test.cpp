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
        start = read_drive_data(image_path());
        ASSERT_TRUE(start.opens);
        ASSERT_GT(start.defects.size(), 4u);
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
    Judgement judged(const RunFacts& facts) { return judge(start, start, facts); }
    RunFacts facts(const std::string& end, const std::string& transcript = {}) const
    {
        return {dir.string(), "korva.drive", end, transcript, false, false};
    }

    fs::path dir;
    DriveData start;
};

void lose_list(DriveImage& image) { image.reserved_area.format_all(); }

TEST_F(JudgeTest, lost_data_is_bad_unless_a_named_whole_file_holds_it)
{
    EXPECT_EQ(judged(facts("failure")).verdict, Verdict::good);
    change(lose_list);
    const Judgement lost = judged(facts("failure"));
    EXPECT_EQ(lost.verdict, Verdict::bad);
    EXPECT_EQ(lost.detail, "lost: defect list and manufacture data");

    put("SAVELIST.KRV", start.defects);
    std::vector<std::uint8_t> mfg = start.manufacture;
    mfg.resize(0xFFFF);
    put("MANUFACT.DL", mfg);
    // Files the transcript does not name are not the run's saves.
    EXPECT_EQ(judged(facts("failure")).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts("failure", "saved as SAVELIST.KRV and manufact.dl")).verdict, Verdict::good);

    // A list file cut short is no copy.
    put("SAVELIST.KRV", {start.defects.begin(), start.defects.end() - 1});
    EXPECT_EQ(judged(facts("failure", "SAVELIST.KRV MANUFACT.DL")).detail, "lost: defect list");
}

TEST_F(JudgeTest, accepted_losses_are_counted_apart)
{
    change(lose_list);
    std::vector<std::uint8_t> list = start.defects;
    list[list.size() / 2] ^= 0xFF;
    put("SAVELIST.KRV", list);
    std::vector<std::uint8_t> mfg = start.manufacture;
    put("MANUFACT.DL", mfg);
    RunFacts f = facts("failure", "SAVELIST.KRV MANUFACT.DL");
    EXPECT_EQ(judged(f).verdict, Verdict::bad);
    f.corrupt_every_read = true;
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_corrupt);
    f.corrupt_every_read = false;
    f.accepted_loss = true;
    EXPECT_EQ(judged(f).verdict, Verdict::accepted_operator);
}

TEST_F(JudgeTest, success_must_leave_the_clean_end_and_every_run_must_end_in_bounds)
{
    change([](DriveImage& image) { image.eeprom.write(0x41, 0x04); });
    EXPECT_EQ(judged(facts("failure")).verdict, Verdict::good);
    EXPECT_EQ(judged(facts("success")).detail, "success over a drive unlike the clean run's end");
    EXPECT_EQ(judged(facts("time limit")).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts("wall bound")).verdict, Verdict::bad);
    EXPECT_EQ(judged(facts("unanswered")).verdict, Verdict::unanswered);
    put("korva.drive", {1, 2, 3});
    EXPECT_EQ(judged(facts("failure")).verdict, Verdict::bad);
}

TEST(CampaignCsv, rows_come_back_as_written_whatever_their_fields_hold)
{
    const fs::path path = fs::temp_directory_path() / ("rows-" + std::to_string(getpid()) + ".csv");
    std::vector<Row> rows(2);
    rows[0] = {"G", "careful", 0, "(clean run: 3 commands)", "", "none", "", "success", Verdict::good, "", ""};
    rows[1] = {"G",       "hurried",         12, "READ EEPROM", "Reading \"EEPROM\", at 41h\nnext", "timeout",
               "op=any,nth=12,do=timeout", "failure", Verdict::bad, "lost: defect list", "bad/G-hurried-k12-timeout"};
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
    EXPECT_EQ(back[3].cell(), "G hurried 12 timeout");
}

}  // namespace
}  // namespace bench::campaign
