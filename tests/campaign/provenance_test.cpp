// What a campaign reads back from other machines and from a killed run of
// its own: manifests, CSV rows, the journal, and the shards a merge takes,
// each refused with the file and the field that do not add up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/campaign/journal.h"
#include "bench/campaign/manifest.h"
#include "bench/campaign/merge.h"
#include "bench/campaign/ordered_csv.h"
#include "bench/campaign/outputs.h"
#include "bench/campaign/progress.h"
#include "bench/campaign/results.h"
#include "bench/campaign/sha256.h"
#include "bench/campaign/text.h"

namespace bench::campaign {
namespace {

namespace fs = std::filesystem;

TEST(Sha256, matches_the_published_test_vectors)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks, and the padding's length just past one.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    Sha256 pieces;
    const std::string million(1000000, 'a');
    for (std::size_t at = 0; at < million.size(); at += 999)
        pieces.add(std::string_view(million).substr(at, 999));
    EXPECT_EQ(pieces.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

Manifest shard_manifest(int shard, int shards)
{
    Manifest m;
    m.version = "0.1";
    m.revision = "1a2b3c4";
    m.policies = {"careful"};
    m.faults = {"timeout", "bus reset"};
    m.commands = {1};
    m.shard = shard;
    m.shards = shards;
    m.image = {"korva.drive", sha256_hex("image")};
    m.files = {{"A file\nwith\\odd name", sha256_hex("a")}, {"QUORVEX.CFG", sha256_hex("cfg")}};
    m.clean = {{"careful", 1, sha256_hex("trace")}};
    m.runs = 1;
    return m;
}

TEST(Manifest, comes_back_as_written_and_nothing_else_is_taken)
{
    Manifest m = shard_manifest(2, 2);
    m.commands = {1, 2, 3, 7, 9, 10};
    m.csv_sha256 = sha256_hex("csv");
    const std::string text = manifest_text(m);
    EXPECT_NE(text.find("commands: 1-3,7,9-10\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  A file\\x0awith\\x5codd name\n"), std::string::npos) << text;
    Manifest back;
    std::string error;
    ASSERT_TRUE(parse_manifest(text, back, error)) << error;
    EXPECT_EQ(manifest_text(back), text);
    EXPECT_EQ(back.files, m.files);

    auto with = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        const auto at = changed.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return changed.replace(at, from.size(), to);
    };
    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        {"", "line 1: not a campaign manifest"},
        {with("shard: 2/2", "shard: 3/2"), "line 10: not a value of shard"},
        {with("policies: careful", "policies: careless"), "line 6: not a value of policies"},
        {with("faults: timeout,bus reset", "faults: timeout,timeout"), "line 7: not a value of faults"},
        {with("commands: 1-3", "commands: 3-1"), "line 8: not a value of commands"},
        {with("commands: 1-3", "commands: 1,2,3"), "line 8: not the commands field in its place"},
        {with("every: 1\n", ""), "line 9: not the every field in its place"},
        {with("revision: 1a2b3c4\n", "revision: 1a2b3c4\nrevision: 1a2b3c4\n"), "line 4: not the action field in its place"},
        {with("clean: careful 1 commands", "clean: hurried 1 commands"), "line 15: not a value of clean"},
        {with("csv: " + m.csv_sha256, "csv: " + m.csv_sha256.substr(1)), "line 17: not a value of csv"},
        {text.substr(0, text.size() - 1), "line 17: not the csv field in its place"},
        {with("bounds: wall 120 s", "bounds: wall 0 s"), "line 11: not a value of bounds"},
        {with("virtual time 48 h", "virtual time h"), "line 11: not a value of bounds"},
        {with("runs: 1", "runs 1"), "line 16: not a field"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(parse_manifest(r.text, back, error)) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
    }
}

TEST(Manifest, shards_differ_only_in_their_own_fields)
{
    Manifest a = shard_manifest(1, 2), b = shard_manifest(2, 2);
    b.runs = 7;
    b.csv_sha256 = sha256_hex("x");
    EXPECT_EQ(differing_field(a, b), "");
    b.revision += "-dirty";
    EXPECT_EQ(differing_field(a, b), "revision");
    b = shard_manifest(2, 2);
    b.files.pop_back();
    EXPECT_EQ(differing_field(a, b), "file");
    b = shard_manifest(2, 2);
    b.clean[0].trace_sha256 = sha256_hex("another trace");
    EXPECT_EQ(differing_field(a, b), "clean");
}

Row row(int k, const std::string& fault, Verdict verdict = Verdict::good, const std::string& folder = "")
{
    return {"G", "careful", k, k ? "READ EEPROM" : "(clean run: 1 commands)", k ? "Reading \"EEPROM\",\nat 41h" : "",
            fault, k ? "op=any,nth=1,do=timeout" : "", "failure", verdict, "", folder, ""};
}

TEST(CampaignCsv, takes_only_whole_rows_as_this_program_writes_them)
{
    const std::string text = csv_text({row(0, "none"), row(1, "timeout")});
    std::vector<Row> rows;
    std::string error;
    ASSERT_TRUE(parse_csv(text, "s/campaign.csv", rows, error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].step, row(1, "timeout").step);
    EXPECT_EQ(csv_text(rows), text);

    const std::string header = text.substr(0, text.find('\n') + 1);
    const struct {
        std::string text;
        std::string error;
    } refused[] = {
        {"", "s/campaign.csv: line 1: not a campaign CSV (its first line is not the header)"},
        {text.substr(0, text.size() - 1), "s/campaign.csv: line 3: cut short (no line feed at its end)"},
        {header + "G,careful,1,\"x\n", "s/campaign.csv: line 2: a quote left open"},
        {text + header, "s/campaign.csv: line 5: not a campaign row"},
        {header + "G,careful,01,x,,timeout,,failure,good,,\n", "s/campaign.csv: line 2: not a campaign row"},
        {header + "G,careful,1,\"x\",,timeout,,failure,good,,\n", "s/campaign.csv: line 2: not a campaign row"},
        {header + "G,careful,1,x,,timeout,,failure,fine,,\n", "s/campaign.csv: line 2: not a campaign row"},
        {header + "G,careful,1,x,,sunspots,,failure,good,,\n", "s/campaign.csv: line 2: not a campaign row"},
        {header + "G,careful,0,x,,timeout,,failure,good,,\n", "s/campaign.csv: line 2: not a campaign row"},
        {header + "G,careful,1,x,,timeout,,failure,good,\n", "s/campaign.csv: line 2: not a campaign row"},
    };
    for (const auto& r : refused) {
        rows.clear();
        EXPECT_FALSE(parse_csv(r.text, "s/campaign.csv", rows, error)) << r.text;
        EXPECT_EQ(error, r.error) << r.text;
        EXPECT_TRUE(rows.empty()) << r.text;
    }
}

TEST(CampaignCsv, a_campaign_of_pairs_has_the_second_faults_columns_and_they_come_back)
{
    Row pair = row(3, "timeout");
    pair.k2 = 5;
    pair.command2 = "READ EEPROM";
    pair.step2 = "Writing, \"again\"";
    pair.fault2 = "corrupt once";
    pair.notation2 = "op=any,nth=5,do=corrupt-other";
    const std::string text = csv_text({row(0, "none"), row(3, "timeout"), pair});
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "action,policy,k,command,step,fault,notation,end,verdict,detail,folder,variant,k2,command2,step2,fault2,notation2");
    std::vector<Row> rows;
    std::string error;
    ASSERT_TRUE(parse_csv(text, "p.csv", rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].cell(), "G careful 3 timeout, 5 corrupt once");
    EXPECT_EQ(rows[1].k2, 0);
    EXPECT_EQ(csv_text(rows), text);
    std::vector<Row> one;
    EXPECT_FALSE(parse_csv(csv_text({row(3, "timeout")}) + csv_record(pair, true) + "\n", "p.csv", one, error))
        << "a row of pairs under the header of single faults";
    Row back;
    EXPECT_TRUE(parse_csv_record(csv_record(pair, true), back, true));
    pair.k2 = 3;
    EXPECT_FALSE(parse_csv_record(csv_record(pair, true), back, true)) << "the second fault comes after the first";
    std::vector<Row> journaled;
    std::vector<int> damaged;
    pair.k2 = 5;
    parse_journal(journal_line(pair) + journal_line(row(1, "timeout")), journaled, damaged);
    ASSERT_EQ(journaled.size(), 2u);
    EXPECT_EQ(journaled[0].cell(), pair.cell());
    EXPECT_TRUE(damaged.empty());
}

TEST(CampaignCsv, rows_put_as_their_runs_end_are_written_in_the_campaigns_order_and_only_those_shown_are_kept)
{
    std::vector<Row> rows = {row(0, "none"), row(3, "timeout"), row(4, "bus reset")};
    for (int k2 : {4, 5})
        for (const char* second : {"timeout", "corrupt once"}) {
            Row pair = row(3, "timeout", k2 == 5 && second[0] == 't' ? Verdict::bad : Verdict::good);
            pair.k2 = k2;
            pair.fault2 = second;
            rows.push_back(pair);
        }
    sort_rows(rows);
    const std::vector<std::size_t> ended = {4, 0, 6, 2, 1, 5, 3};  // the places, in the order the runs end
    std::string pattern = (fs::temp_directory_path() / "quorvex-ordered-csv.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const fs::path dir = pattern;
    std::string error;
    for (bool keep_all : {false, true}) {
        auto csv = OrderedCsv::open((dir / "campaign.csv").string(), true, keep_all, error);
        ASSERT_TRUE(csv) << error;
        for (std::size_t place : ended)
            csv->put(place, rows[place]);
        EXPECT_EQ(csv->held(), 0u);
        std::vector<Row> kept;
        Tally tally;
        std::string sha;
        ASSERT_TRUE(csv->commit(kept, tally, sha, error)) << error;
        const std::string text = read_text(dir / "campaign.csv");
        EXPECT_EQ(text, csv_text(rows));
        EXPECT_EQ(sha, sha256_hex(text));
        EXPECT_EQ(tally.runs, 7u);
        EXPECT_EQ(tally.verdicts[Verdict::bad], 1);
        EXPECT_EQ((tally.pairs[{"G", "careful", "timeout", 3, "timeout"}][Verdict::good]), 1);
        std::vector<std::string> cells;
        for (const Row& r : kept)
            cells.push_back(r.cell());
        // A good pair's row that is not the first of its cell (k, second kind) shows nowhere.
        const std::vector<std::string> shown = {"G careful 0 none", "G careful 3 timeout", "G careful 3 timeout, 4 timeout",
                                                "G careful 3 timeout, 4 corrupt once", "G careful 3 timeout, 5 timeout",
                                                "G careful 4 bus reset"};
        EXPECT_EQ(cells.size(), keep_all ? 7u : 6u);
        if (!keep_all) {
            EXPECT_EQ(cells, shown);
        }
    }
    auto short_one = OrderedCsv::open((dir / "short.csv").string(), true, false, error);
    ASSERT_TRUE(short_one) << error;
    short_one->put(1, rows[1]);
    std::vector<Row> kept;
    Tally tally;
    std::string sha;
    EXPECT_FALSE(short_one->commit(kept, tally, sha, error));
    EXPECT_EQ(error, "the CSV lacks row 1 of its rows");
    short_one.reset();
    EXPECT_FALSE(fs::exists(dir / "short.csv")) << "a CSV left short is never put in place";
    fs::remove_all(dir);
}

TEST(Journal, keeps_every_whole_line_and_no_damaged_one)
{
    const std::string good = journal_line(row(1, "timeout")) + journal_line(row(1, "bus reset", Verdict::bad));
    EXPECT_EQ(std::count(good.begin(), good.end(), '\n'), 2);
    std::string flipped = journal_line(row(1, "aborted"));
    flipped[20] ^= 1;
    const std::string torn = journal_line(row(1, "no selection"));
    std::vector<Row> rows;
    std::vector<int> damaged;
    parse_journal(good + flipped + "\n" + "00000000 \n" + torn.substr(0, torn.size() - 1), rows, damaged);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].cell(), "G careful 1 bus reset");
    EXPECT_EQ(rows[1].step, row(1, "timeout").step);
    EXPECT_EQ(damaged, (std::vector<int>{3, 4, 5, 6}));
}

TEST(Progress, a_terminal_has_the_bar_with_the_time_left_and_other_outputs_lines)
{
    std::ostringstream terminal, log;
    Progress bar(terminal, true, 10, 40, 0);
    bar.update(1, 0);
    bar.finish(40, 1);
    EXPECT_NE(terminal.str().find("\rquorvex-campaign: [#.......................................] 1/40 runs, "),
              std::string::npos)
        << terminal.str();
    EXPECT_NE(terminal.str().find(" left"), std::string::npos) << terminal.str();
    // The last bar, blanks over the longer one before, and the line ended.
    EXPECT_NE(terminal.str().find("\rquorvex-campaign: [########################################] 40/40 runs, "),
              std::string::npos);
    const std::string last = terminal.str().substr(terminal.str().rfind('\r'));
    EXPECT_TRUE(last.substr(0, last.find_last_not_of(" \n") + 1).ends_with(" 1 bad")) << last;
    EXPECT_TRUE(last.ends_with("\n"));

    Progress lines(log, false, 1, 40, 10);
    lines.update(11, 0);  // within its second: no line yet
    lines.finish(40, 2);
    const std::string written = log.str();
    EXPECT_EQ(written.rfind("quorvex-campaign: 40/40 runs, ", 0), 0u) << written;
    EXPECT_TRUE(written.ends_with(" runs/s, 2 bad\n")) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
    EXPECT_EQ(time_left_text(7385), "2h03m");
    EXPECT_EQ(time_left_text(250), "4m10s");
    EXPECT_EQ(time_left_text(12.4), "12s");
}

// Shard folders made by hand: the whole campaign is the careful operator's
// clean run and command 1 under a time-out and a bus reset, the bus reset a
// bad run with its folder.
class MergeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quorvex-merge.XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        dir = pattern;
        for (int k : {1, 2})
            write_shard(k, 2, shard_rows(k));
        Manifest whole = shard_manifest(1, 1);
        whole.runs = 2;
        std::string error;
        ASSERT_TRUE(write_outputs((dir / "whole").string(), whole_rows(), whole, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::vector<Row> shard_rows(int k)
    {
        if (k == 1)
            return {row(0, "none"), row(1, "timeout")};
        return {row(1, "bus reset", Verdict::bad, "bad/G-careful-k1-bus-reset")};
    }
    static std::vector<Row> whole_rows() { return {row(0, "none"), row(1, "timeout"), shard_rows(2)[0]}; }

    fs::path write_shard(int k, int n, const std::vector<Row>& rows, Manifest m = {}, const std::string& name = "")
    {
        if (m.version.empty())
            m = shard_manifest(k, n);
        const fs::path folder = dir / (name.empty() ? "shard" + std::to_string(k) : name);
        std::string error;
        EXPECT_TRUE(write_outputs(folder.string(), rows, m, error)) << error;
        for (const Row& r : rows)
            if (!r.folder.empty()) {
                fs::create_directories(folder / r.folder / "folder");
                std::ofstream(folder / r.folder / "repro.sh") << "#!/bin/sh\n";
            }
        return folder;
    }
    std::string merged(std::vector<std::string> folders)
    {
        for (std::string& f : folders)
            f = (dir / f).string();
        std::vector<Row> rows;
        std::string error;
        if (merge_shards(folders, (dir / "merged").string(), rows, error))
            return "merged";
        // Folder names relative to the test's own.
        for (std::size_t at; (at = error.find(dir.string() + "/")) != std::string::npos;)
            error.erase(at, dir.string().size() + 1);
        return error;
    }
    std::string text(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

TEST_F(MergeTest, shards_merged_are_the_whole_campaign_with_their_bad_runs)
{
    ASSERT_EQ(merged({"shard2", "shard1/campaign.csv"}), "merged");
    for (const char* file : {"campaign.csv", "campaign.manifest", "campaign.svg", "campaign.html"})
        EXPECT_EQ(text(dir / "merged" / file), text(dir / "whole" / file)) << file;
    EXPECT_TRUE(fs::exists(dir / "merged/bad/G-careful-k1-bus-reset/repro.sh"));
    EXPECT_TRUE(fs::is_directory(dir / "merged/bad/G-careful-k1-bus-reset/folder"));
}

TEST_F(MergeTest, refuses_what_does_not_add_up_naming_the_file_and_the_field)
{
    Manifest other = shard_manifest(2, 2);
    other.revision = "9f9f9f9";
    write_shard(2, 2, shard_rows(2), other, "other-build");
    other = shard_manifest(2, 2);
    other.image.sha256 = sha256_hex("another image");
    write_shard(2, 2, shard_rows(2), other, "other-image");
    other = shard_manifest(2, 2);
    other.faults = {"timeout", "aborted"};
    write_shard(2, 2, {row(1, "aborted")}, other, "other-faults");
    write_shard(2, 3, shard_rows(2), {}, "of-three");
    write_shard(2, 2, {}, {}, "empty");
    write_shard(2, 2, {row(1, "bus reset", Verdict::bad, "bad/../../elsewhere")}, {}, "escaping");
    write_shard(2, 2, shard_rows(2), {}, "no-bad-folder");
    fs::remove_all(dir / "no-bad-folder/bad");
    write_shard(2, 2, shard_rows(2), {}, "unfinished");
    {
        Manifest running = shard_manifest(2, 2);
        std::ofstream(dir / "unfinished" / manifest_name) << manifest_text(running);
    }
    write_shard(2, 2, shard_rows(2), {}, "changed-csv");
    std::ofstream(dir / "changed-csv/campaign.csv", std::ios::app) << "\n";
    fs::create_directories(dir / "no-manifest");

    const struct {
        std::vector<std::string> shards;
        std::string refusal;
    } cases[] = {
        {{"shard1", "shard2", "shard2"}, "merge: shard2/campaign.manifest: its shard 2/2 is also shard2/campaign.manifest's (shard)"},
        {{"shard1"}, "merge: shard 2/2 is missing: no folder given holds it (shard)"},
        {{"shard2"}, "merge: shard 1/2 is missing: no folder given holds it (shard)"},
        {{"shard1", "empty"}, "merge: empty/campaign.csv: its rows are not the runs of shard 2/2 (runs)"},
        {{"shard1", "of-three"}, "merge: of-three/campaign.manifest: its shard is 2/3, not one of 2 as in shard1/campaign.manifest (shard)"},
        {{"shard1", "other-build"}, "merge: other-build/campaign.manifest: its revision is not shard1/campaign.manifest's (revision)"},
        {{"shard1", "other-image"}, "merge: other-image/campaign.manifest: its image is not shard1/campaign.manifest's (image)"},
        {{"shard1", "other-faults"}, "merge: other-faults/campaign.manifest: its faults is not shard1/campaign.manifest's (faults)"},
        {{"shard1", "unfinished"}, "merge: unfinished/campaign.manifest: no csv field: the shard did not finish (--resume finishes it)"},
        {{"shard1", "changed-csv"}, "merge: changed-csv/campaign.csv: not the CSV its manifest names (csv)"},
        {{"shard1", "escaping"}, "merge: escaping/campaign.csv: G careful 1 bus reset names the folder bad/../../elsewhere (folder)"},
        {{"shard1", "no-bad-folder"}, "merge: no-bad-folder/bad/G-careful-k1-bus-reset: missing, the folder of G careful 1 bus reset (folder)"},
        {{"shard1", "no-manifest"}, "merge: no-manifest/campaign.manifest: missing (not a campaign's output folder)"},
        {{}, "merge: give the shards' folders"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(merged(c.shards), c.refusal);
        EXPECT_FALSE(fs::exists(dir / "merged")) << c.refusal;
    }
}

}  // namespace
}  // namespace bench::campaign
