// The campaign's grid as a person reads it: a long action wraps within the
// page, every step band is labelled and tallied, a cell says in words which
// run it is and how it was judged.
#include "bench/campaign/pictures.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "bench/campaign/fault_kinds.h"

namespace bench::campaign {
namespace {

// An action of `commands` commands in steps of `per_step`, every fault kind
// at each; the run at k 12 under a timeout is bad, with its folder.
std::vector<Row> campaign_rows(int commands, int per_step)
{
    std::vector<Row> rows;
    Row clean;
    clean.action = "G";
    clean.policy = "careful";
    clean.fault = "none";
    clean.end = "success";
    rows.push_back(clean);
    for (int k = 1; k <= commands; ++k)
        for (const FaultKind& kind : fault_kinds()) {
            Row r = clean;
            r.k = k;
            r.command = "READ EEPROM";
            r.step = "Step number " + std::to_string((k - 1) / per_step + 1) + " of the action";
            r.fault = kind.name;
            r.end = "failure";
            if (k == 12 && r.fault == std::string("timeout")) {
                r.verdict = Verdict::bad;
                r.detail = "not recoverable";
                r.folder = "bad/G-careful-k12-timeout";
            }
            rows.push_back(r);
        }
    return rows;
}

std::vector<std::smatch> all(const std::string& text, const std::regex& re)
{
    std::vector<std::smatch> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(*it);
    return out;
}

TEST(Pictures, a_long_action_wraps_within_the_page_width)
{
    const std::string svg = grid_svg(campaign_rows(166, 7));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("<svg [^>]*width=\"(\\d+)\"")));
    const int width = std::stoi(m[1]);
    EXPECT_LE(width, 760);
    std::set<int> rows_of_cells;
    const auto cells = all(svg, std::regex("<rect class=\"cell\" x=\"(\\d+)\" y=\"(\\d+)\" width=\"(\\d+)\""));
    ASSERT_EQ(cells.size(), 166u * fault_kinds().size());
    for (const std::smatch& c : cells) {
        EXPECT_LE(std::stoi(c[1]) + std::stoi(c[3]), width);
        rows_of_cells.insert(std::stoi(c[2]));
    }
    // 166 columns in lines of at most 50: four lines of the kinds' rows.
    EXPECT_EQ(rows_of_cells.size(), 4 * fault_kinds().size());
}

TEST(Pictures, every_step_band_is_labelled_and_each_step_tallied)
{
    const std::string svg = grid_svg(campaign_rows(60, 7));
    // Steps of 7 commands over lines of 50: step 8 (k 50-56) is cut by the
    // wrap, and labelled on both lines.
    const auto bands = all(svg, std::regex("<g class=\"step\"><rect [^>]*><title>step (\\d+): [^<]*</title></rect>"
                                           "<text [^>]*>([^<]+)</text></g>"));
    ASSERT_EQ(bands.size(), 10u);
    for (const std::smatch& b : bands)
        EXPECT_EQ(b[2].str().substr(0, b[1].length()), b[1].str()) << b[0];
    const auto tallies = all(svg, std::regex("<text class=\"tally\" [^>]*>(\\d+)\\.  k ([0-9-]+):  (\\d+) runs: "
                                             "([^<]*)</text>"));
    ASSERT_EQ(tallies.size(), 9u);
    const auto kinds = int(fault_kinds().size());
    EXPECT_EQ(tallies[0][2], "1-7");
    EXPECT_EQ(tallies[0][3], std::to_string(7 * kinds));
    EXPECT_EQ(tallies[1][4], std::to_string(7 * kinds - 1) + " good, 1 bad");
    EXPECT_EQ(tallies[8][2], "57-60");
    EXPECT_EQ(tallies[8][3], std::to_string(4 * kinds));
}

TEST(Pictures, a_cell_names_its_run_and_verdict_in_words_and_a_bad_one_links_to_its_folder)
{
    const std::string svg = grid_svg(campaign_rows(20, 7));
    EXPECT_NE(svg.find("<a xlink:href=\"bad/G-careful-k12-timeout/\" href=\"bad/G-careful-k12-timeout/\">"
                       "<rect class=\"cell\""),
              std::string::npos);
    EXPECT_NE(svg.find("<title>G careful, command 12 READ EEPROM, fault timeout: the run ended in a failure; "
                       "judged bad: not recoverable</title>"),
              std::string::npos);
    EXPECT_NE(svg.find("<title>G careful, command 13 READ EEPROM, fault power lost: the run ended in a failure; "
                       "judged good</title>"),
              std::string::npos);
    const std::string page = page_html(campaign_rows(20, 7));
    EXPECT_NE(page.find("<a href=\"bad/G-careful-k12-timeout/\">bad/G-careful-k12-timeout</a>"), std::string::npos);
}

}  // namespace
}  // namespace bench::campaign
