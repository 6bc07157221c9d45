// The judge proves itself: faults planted in a small campaign's runs through
// the test builds' seam (bench/campaign/planted_fault.h), each one judged bad,
// or unanswered, by the rule that is there to catch it, and by no other:
// each case names the rule's words, so that a rule taken out fails its case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "bench/campaign/campaign.h"
#include "bench/campaign/planted_fault.h"
#include "bench/drive/image.h"
#include "campaign/go_folder.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

class PlantedFaults : public ::testing::Test {
protected:
    // One Go with formatting over a factory drive for every case, made once.
    static void SetUpTestSuite() { root = make_go_folder("planted-faults"); }
    void SetUp() override { ASSERT_FALSE(root.empty()) << "the bench folder could not be made"; }
    static void TearDownTestSuite()
    {
        if (!root.empty())
            fs::remove_all(root);
    }
    void TearDown() override { plant({}); }

    // The campaign over `cells` (a command and a fault kind each), careful
    // operator; its rows but the clean run's.
    std::vector<Row> campaign(const std::string& faults, const std::vector<int>& commands,
                              CampaignEnd expected = CampaignEnd::done, int wall_seconds = 120)
    {
        CampaignOptions o;
        o.folder = (root / "go").string();
        o.out_dir = (root / ::testing::UnitTest::GetInstance()->current_test_info()->name()).string();
        o.scratch = root.string();
        o.quorvex = QUORVEX_PROGRAM;
        o.jobs = 2;
        // Each run made afresh, from the program's start on its own copy of
        // the folder, where the seam's hooks see it whole (a forked run
        // parts from the clean run with its drive image in memory).
        o.fresh = true;
        o.progress_every_s = 0;
        o.wall_seconds = wall_seconds;
        o.commands = commands;
        std::istringstream names(faults);
        for (std::string name; std::getline(names, name, ',');)
            o.kinds.push_back(find_fault_kind(name));
        o.clean_end = clean_end;
        CampaignResults results;
        Manifest manifest;
        std::ostringstream err;
        EXPECT_EQ(run_campaign(o, results, manifest, err), expected) << err.str();
        said = err.str();
        std::vector<Row> rows = std::move(results.rows);
        std::erase_if(rows, [](const Row& r) { return r.k == 0; });
        return rows;
    }

    static inline fs::path root;
    RunEnd clean_end = RunEnd::success;
    std::string said;
};

// A cell's run: a fault is armed (the clean run and the careful rerun have none).
bool in_a_cell(const RunRequest& r) { return r.fault.has_value(); }

void change_image(void (*how)(DriveImage&))
{
    DriveImage image;
    std::string error;
    ASSERT_TRUE(load_image("korva.drive", image, error)) << error;
    how(image);
    ASSERT_TRUE(save_image("korva.drive", image, error)) << error;
}

void ends_as(ProgramEnd& end, int status)
{
    end.exited = true;
    end.status = status;
}

// Command 41 (READ EEPROM): a time-out there ends the run at once, before
// any change, and a unit attention there is retried into a success.
constexpr int early = 41;

TEST_F(PlantedFaults, a_build_whose_every_run_ends_in_a_failure_stops_at_the_clean_run)
{
    plant({{}, [](const RunRequest&, ProgramEnd& end) { ends_as(end, 1); }, {}});
    campaign("timeout", {early}, CampaignEnd::failed);
    EXPECT_NE(said.find("the clean run (careful) ended as a failure, not a success: "), std::string::npos) << said;
    // An action meant to end so is judged against that end: a run that
    // went as the clean run did is good.
    clean_end = RunEnd::failure;
    const std::vector<Row> rows = campaign("unit attention", {early});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, Verdict::good) << rows[0].detail;
}

TEST_F(PlantedFaults, each_rule_catches_the_fault_planted_for_it)
{
    struct Case {
        const char* rule;
        const char* fault;
        PlantedFault planted;
        const char* detail;  // the rule's words, as the detail begins
    };
    const Case cases[] = {
        {"the image opens", "timeout",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              if (in_a_cell(r))
                  fs::resize_file("korva.drive", 100);
          },
          {}},
         "the drive image does not open: "},
        {"the data kept", "timeout",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              if (in_a_cell(r))
                  change_image([](DriveImage& d) { d.reserved_area.format_all(); });
          },
          {}},
         "lost: defect list and manufacture data (READ DEFECT DATA finds no list)"},
        {"the operator's files kept", "timeout",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              if (in_a_cell(r))
                  fs::remove("KORVA1.XXX");
          },
          {}},
         "the operator's file KORVA1.XXX is gone, kept under no name the transcript gives"},
        {"within the virtual-time limit", "unit attention",
         {[](const RunRequest& r, Rig& rig, int command) {
              if (in_a_cell(r) && command == early + 5)
                  rig.pc().scheduler().advance_to(rig.pc().scheduler().now_us() + Rig::virtual_time_limit_us);
          },
          {},
          {}},
         "did not end within its bound (time limit)"},
        {"a success leaves the clean run's drive", "unit attention",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              if (in_a_cell(r))
                  change_image([](DriveImage& d) { d.eeprom.write(0x7FF, std::uint8_t(d.eeprom.read(0x7FF) ^ 0x5A)); });
          },
          {}},
         "success unlike the clean run's: EEPROM at 07FFh: "},
        {"a success leaves the clean run's files", "unit attention",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              std::vector<std::uint8_t> bytes;
              std::string error;
              if (in_a_cell(r) && read_file("SAVELIST.KRV", bytes, error)) {
                  bytes[4] ^= 1;
                  write_image_file("SAVELIST.KRV", bytes);
              }
          },
          {}},
         "success unlike the clean run's: file SAVELIST.KRV at 0004h: "},
        // As the issue had it: a failure with 22 EEPROM bytes changed, where
        // no rerun of the action writes them back.
        {"a failure leaves the drive recoverable", "timeout",
         {{},
          [](const RunRequest& r, ProgramEnd&) {
              if (in_a_cell(r))
                  change_image([](DriveImage& d) {
                      for (std::uint16_t a = 0x7E0; a < 0x7E0 + 22; ++a)
                          d.eeprom.write(a, std::uint8_t(~d.eeprom.read(a)));
                  });
          },
          {}},
         "not recoverable: after the careful rerun, EEPROM at 07E0h: "},
    };
    for (const Case& c : cases) {
        plant(c.planted);
        const std::vector<Row> rows = campaign(c.fault, {early});
        ASSERT_EQ(rows.size(), 1u) << c.rule;
        EXPECT_EQ(rows[0].verdict, Verdict::bad) << c.rule << ": " << rows[0].detail;
        EXPECT_EQ(rows[0].detail.rfind(c.detail, 0), 0u) << c.rule << ": " << rows[0].detail;
    }
}

TEST_F(PlantedFaults, a_run_past_its_wall_bound_is_bad)
{
    plant({[](const RunRequest& r, Rig&, int command) {
               if (in_a_cell(r) && command == early)
                   std::this_thread::sleep_for(std::chrono::seconds(3));
           },
           {},
           {}});
    const std::vector<Row> rows = campaign("unit attention", {early}, CampaignEnd::done, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].end, "wall bound");
    EXPECT_EQ(rows[0].detail, "did not end within its bound (wall bound)");
}

TEST_F(PlantedFaults, a_question_the_operator_does_not_know_is_unanswered)
{
    plant({{}, {}, [](const RunRequest& r, const std::string& prompt) {
               return in_a_cell(r) && prompt == "Do you wish to save defect list [Y/N]:";
           }});
    const std::vector<Row> rows = campaign("unit attention", {early});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, Verdict::unanswered) << rows[0].detail;
}

TEST_F(PlantedFaults, an_unrecoverable_run_keeps_its_careful_rerun)
{
    // The drive's key changed: no rerun gets SECURITY ACCESS.
    plant({{},
           [](const RunRequest& r, ProgramEnd&) {
               if (in_a_cell(r))
                   change_image([](DriveImage& d) { d.access_key[0] ^= 1; });
           },
           {}});
    const std::vector<Row> rows = campaign("timeout", {early});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].detail.rfind("not recoverable: the careful rerun's end: failure, the clean run's success; its last words: ", 0), 0u)
        << rows[0].detail;
    const fs::path rerun = root / "an_unrecoverable_run_keeps_its_careful_rerun" / rows[0].folder / "rerun";
    for (const char* name : {"folder/korva.drive", "run.script", "transcript.txt", "repro.sh"})
        EXPECT_TRUE(fs::exists(rerun / name)) << name;
    // Its folder is the one the run left: the key already changed there.
    DriveImage left;
    std::string error;
    ASSERT_TRUE(load_image((rerun / "folder/korva.drive").string(), left, error)) << error;
    DriveImage start;
    ASSERT_TRUE(load_image((root / "go/korva.drive").string(), start, error)) << error;
    EXPECT_NE(left.access_key, start.access_key);
}

}  // namespace
}  // namespace bench::campaign
