// A campaign's output folders, with bad runs in them (planted: the runs at
// command 100 are made to outlive their bound): shards merged, and a campaign
// stopped by SIGTERM then resumed, are the whole campaign's folder file for
// file, the bad runs' folders included.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "bench/campaign/campaign.h"
#include "bench/campaign/merge.h"
#include "bench/campaign/outputs.h"
#include "bench/campaign/planted_fault.h"
#include "bench/campaign/text.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

// Every file under a folder, by its path there, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = read_text(entry.path());
    return files;
}

class CampaignOutputs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The drive tool beside the quorvex the tests are given, the fixture beside this file.
        const char* quorvex = std::getenv("QUORVEX");
        ASSERT_TRUE(quorvex) << "QUORVEX names the program";
        setenv("QUORVEX_DRIVE", (fs::path(quorvex).parent_path() / "quorvex-drive").c_str(), 1);
        std::string pattern = (fs::temp_directory_path() / "quorvex-outputs.XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = new fs::path(pattern);
        const std::string prepare = "bash '" + (fs::path(__FILE__).parent_path() / "prepare_folder.sh").string() +
                                    "' G '" + (*dir / "go").string() + "' >/dev/null";
        ASSERT_EQ(std::system(prepare.c_str()), 0);
        fs::create_directories(*dir / "scratch");
        plant(bad_at_100());
        ASSERT_EQ(campaign_into("whole"), CampaignEnd::done);
        ASSERT_TRUE(fs::is_directory(*dir / "whole/bad/G-careful-k100-timeout"));
    }
    static void TearDownTestSuite()
    {
        plant({});
        if (dir)
            fs::remove_all(*dir);
        delete dir;
    }

    // Each run at command 100 outlives its virtual-time bound.
    static PlantedFault bad_at_100()
    {
        PlantedFault f;
        f.at_end = [](const RunRequest& run, ProgramEnd& end) {
            if (run.fault && run.fault->nth == 100) {
                end.exited = false;
                end.bench_code = BenchExit::time_limit;
            }
        };
        return f;
    }

    static CampaignEnd campaign_into(const std::string& out, int shard = 1, int shards = 1, bool resume = false)
    {
        CampaignOptions o;
        o.folder = (*dir / "go").string();
        o.kinds = {find_fault_kind("timeout"), find_fault_kind("corrupt once")};
        o.commands = {1, 100, 200, 300};
        // The planted fault knows a run by its fault's text, which only a
        // fresh run gives whole (a forked run counts from where it parts).
        o.fresh = true;
        o.jobs = 1;
        o.shard = shard;
        o.shards = shards;
        o.out_dir = (*dir / out).string();
        o.quorvex = "quorvex";
        o.progress_every_s = 0;
        o.resume = resume;
        o.scratch = (*dir / "scratch").string();
        CampaignResults results;
        Manifest manifest;
        std::ostringstream err;
        const CampaignEnd end = run_campaign(o, results, manifest, err);
        std::string error;
        if (end == CampaignEnd::done) {
            EXPECT_TRUE(write_outputs(o.out_dir, results, manifest, error)) << error;
        }
        EXPECT_TRUE(fs::is_empty(*dir / "scratch")) << err.str();
        return end;
    }

    static fs::path* dir;
};

fs::path* CampaignOutputs::dir = nullptr;

TEST_F(CampaignOutputs, shards_merged_are_the_whole_campaign_file_for_file)
{
    ASSERT_EQ(campaign_into("shard1", 1, 2), CampaignEnd::done);
    ASSERT_EQ(campaign_into("shard2", 2, 2), CampaignEnd::done);
    std::vector<Row> rows;
    std::string error;
    ASSERT_TRUE(merge_shards({(*dir / "shard2").string(), (*dir / "shard1").string()}, (*dir / "merged").string(),
                             rows, error))
        << error;
    EXPECT_EQ(files_under(*dir / "merged"), files_under(*dir / "whole"));
}

TEST_F(CampaignOutputs, a_campaign_stopped_by_sigterm_and_resumed_is_the_whole_campaign)
{
    // The run at command 200 under a time-out stops the campaign as it starts:
    // the bad runs at 100 are done by then, the rest not.
    static pid_t campaign;
    campaign = getpid();
    PlantedFault stop = bad_at_100();
    stop.at_command = [](const RunRequest& run, Rig&, int command) {
        if (command == 1 && run.fault && run.fault->nth == 200 && run.fault->action == FaultAction::timeout)
            kill(campaign, SIGTERM);
    };
    plant(stop);
    EXPECT_EQ(campaign_into("stopped"), CampaignEnd::stopped);
    plant(bad_at_100());
    EXPECT_TRUE(fs::is_directory(*dir / "stopped/bad/G-careful-k100-corrupt-once"));
    EXPECT_FALSE(fs::exists(*dir / "stopped/campaign.csv"));
    ASSERT_EQ(campaign_into("stopped", 1, 1, true), CampaignEnd::done);
    EXPECT_EQ(files_under(*dir / "stopped"), files_under(*dir / "whole"));
}

// A campaign begun afresh in the folder of an earlier one leaves no bad run
// of that one behind; only --resume keeps them, as its own.
TEST_F(CampaignOutputs, a_new_campaign_clears_the_bad_runs_of_the_one_before)
{
    fs::copy(*dir / "whole", *dir / "again", fs::copy_options::recursive);
    plant({});
    EXPECT_EQ(campaign_into("again"), CampaignEnd::done);
    plant(bad_at_100());
    EXPECT_FALSE(fs::exists(*dir / "again/bad"));
    EXPECT_TRUE(fs::exists(*dir / "again/campaign.csv"));
}

}  // namespace
}  // namespace bench::campaign
