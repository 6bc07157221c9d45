// Pairs of faults: where the second faults go in the run of a first, the
// sample drawn of them, and when two corruptions could not be told apart.
#include "bench/campaign/pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace bench::campaign {
namespace {

const FaultKind& kind(const char* name) { return *find_fault_kind(name); }

// A run's commands: R a read, W a write, each of `bytes` at datum `datum`.
std::vector<CommandSeen> trace(const std::string& shape, std::uint32_t bytes = 512, std::int64_t datum = -1)
{
    std::vector<CommandSeen> t;
    for (char c : shape)
        t.push_back({c == 'R' ? "READ" : "WRITE", "step", c == 'R', int(t.size()) + 1, bytes, datum});
    return t;
}

TEST(Pairs, a_second_fault_at_each_command_of_the_first_faults_run_within_the_window)
{
    const std::vector<Cell> singles = {{Policy::careful, 2, &kind("timeout")},
                                       {Policy::careful, 2, &kind("killed and rerun")},
                                       {Policy::careful, 3, &kind("corrupt once")}};
    std::vector<CommandSeen> run = trace("WRWRRW");
    run[3].selection = 7;  // a selection refused before it
    const std::vector<std::vector<CommandSeen>> traces = {trace("WRW"), trace("WR"), run};
    const std::vector<const FaultKind*> kinds = {&kind("corrupt every read"), &kind("no selection"),
                                                 &kind("corrupt once")};
    std::vector<Cell> pairs;
    for (std::size_t i = 0; i < singles.size(); ++i)
        for (const Cell& c : pairs_of(singles[i], window_after(singles[i].k, traces[i], 2), kinds))
            pairs.push_back(c);
    // The timeout's run ends at 3: one k2; the kill has none; the corruption's, 4 and 5.
    std::vector<std::string> got;
    for (const Cell& c : pairs)
        got.push_back(std::to_string(c.k) + " " + std::to_string(c.second.k) + " " + c.second.notation);
    const std::vector<std::string> want = {
        "2 3 op=reads,nth=2,times=all,do=corrupt-other",
        "2 3 op=any,nth=3,do=noselect",
        "2 3 op=any,nth=3,do=corrupt-other",
        "3 4 op=reads,nth=2,times=all,do=corrupt-other",
        "3 4 op=any,nth=7,do=noselect",
        "3 4 op=any,nth=4,do=corrupt-other",
        "3 5 op=reads,nth=3,times=all,do=corrupt-other",
        "3 5 op=any,nth=5,do=noselect",
        "3 5 op=any,nth=5,do=corrupt-other",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(pairs[3].second.selection, 7);
    EXPECT_EQ(pairs[3].kind, &kind("corrupt once"));
}

// The draw as it was first made: the first n of a shuffle of every place
// (splitmix64, Fisher-Yates from the front), in order.
std::vector<std::size_t> whole_shuffle(std::size_t total, std::size_t n, std::uint64_t seed)
{
    std::vector<std::size_t> order(total);
    for (std::size_t i = 0; i < total; ++i)
        order[i] = i;
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        std::swap(order[i], order[i + std::size_t((z ^ (z >> 31)) % (total - i))]);
    }
    order.resize(n);
    std::sort(order.begin(), order.end());
    return order;
}

TEST(Pairs, a_sample_is_the_same_for_the_same_seed_in_the_campaigns_order)
{
    const std::vector<std::size_t> a = sample_places(1000, 50, 7);
    ASSERT_EQ(a.size(), 50u);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(std::set<std::size_t>(a.begin(), a.end()).size(), 50u);
    EXPECT_EQ(sample_places(1000, 50, 7), a);
    EXPECT_NE(sample_places(1000, 50, 8), a);
    for (const auto& [total, n, seed] : {std::tuple{1000u, 50u, 7u}, {1000000u, 20000u, 3u}, {40u, 39u, 1u}})
        EXPECT_EQ(sample_places(total, n, seed), whole_shuffle(total, n, seed)) << total << " " << n << " " << seed;
}

TEST(Pairs, a_plan_holds_what_the_whole_list_of_pairs_gives_and_places_each_in_the_rows_order)
{
    const std::vector<Cell> singles = {{Policy::careful, 2, &kind("timeout")},
                                       {Policy::careful, 2, &kind("killed and rerun")},
                                       {Policy::careful, 3, &kind("corrupt once")},
                                       {Policy::careful, 4, &kind("bus reset")}};
    const std::vector<CommandSeen> run = trace("WRWRRWR");
    const auto window = [&](std::size_t i) { return window_after(singles[i].k, run, 3); };
    // Kinds out of their own order: a row's place is by the kinds' order all the same.
    const std::vector<const FaultKind*> kinds = {&kind("no selection"), &kind("corrupt once"), &kind("timeout")};
    std::vector<Cell> whole;
    for (std::size_t i = 0; i < singles.size(); ++i)
        for (const Cell& c : pairs_of(singles[i], window(i), kinds))
            whole.push_back(c);
    ASSERT_EQ(whole.size(), 3u * 3 * 3);
    const auto named = [](const Cell& c) {
        return std::to_string(c.k) + " " + c.kind->name + ", " + std::to_string(c.second.k) + " " + c.second.notation;
    };
    for (const std::size_t sample : {std::size_t(0), std::size_t(11)}) {
        const PairPlan plan(singles, window, kinds, sample, 5);
        std::vector<std::size_t> drawn(whole.size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
            drawn[i] = i;
        if (sample)
            drawn = sample_places(whole.size(), sample, 5);
        ASSERT_EQ(plan.size(), drawn.size());
        std::map<std::size_t, std::vector<std::pair<std::size_t, std::string>>> placed;  // group -> place, cell
        for (std::size_t i = 0; i < plan.size(); ++i) {
            EXPECT_EQ(named(plan.at(i)), named(whole[drawn[i]])) << sample << " " << i;
            placed[plan.group_of(i)].push_back({plan.place_in_group(i), named(plan.at(i))});
            EXPECT_EQ(plan.groups()[plan.group_of(i)].single, std::size_t(plan.at(i).k == 2 ? 0 : plan.at(i).k == 3 ? 2 : 3));
        }
        for (auto& [g, cells] : placed) {
            std::vector<Cell> in_order;
            for (std::size_t i = plan.groups()[g].first; i < plan.groups()[g].first + plan.groups()[g].count; ++i)
                in_order.push_back(plan.at(i));
            std::stable_sort(in_order.begin(), in_order.end(), [](const Cell& a, const Cell& b) {
                return std::pair(a.second.k, a.second.kind - fault_kinds().data()) <
                       std::pair(b.second.k, b.second.kind - fault_kinds().data());
            });
            std::sort(cells.begin(), cells.end());
            for (std::size_t p = 0; p < cells.size(); ++p) {
                EXPECT_EQ(cells[p].first, p) << "places of a group are 0.." << cells.size() - 1;
                EXPECT_EQ(cells[p].second, named(in_order[p]));
            }
        }
    }
}

TEST(Pairs, two_corruptions_are_identical_only_where_the_second_can_change_no_other_byte_of_the_same_data)
{
    const std::int64_t eeprom_41 = (std::int64_t(1) << 32) | 0x41, eeprom_42 = (std::int64_t(1) << 32) | 0x42;
    std::vector<CommandSeen> one_byte = trace("WR", 1, eeprom_41);
    const struct {
        const char* first;
        const char* second;
        std::vector<CommandSeen> commands;
        bool identical;
    } cases[] = {
        // A WRITE EEPROM stored wrong and its read-back read wrong: they cancel.
        {"corrupt once", "corrupt once", one_byte, true},
        {"corrupt once", "corrupt every read", one_byte, true},
        {"corrupt every read", "corrupt once", trace("RR", 1, eeprom_41), true},
        // A WRITE EEPROM stored wrong, read back wrong by a corruption of every read.
        {"corrupt every read", "corrupt once", trace("WW", 1, eeprom_41), false},
        {"corrupt every read", "corrupt once", trace("WWR", 1, eeprom_41), true},
        {"corrupt once", "corrupt once", trace("WR", 2, eeprom_41), false},
        {"corrupt once", "corrupt once", trace("WR", 512, (std::int64_t(2) << 32) | 0x0102), false},
        {"corrupt once", "corrupt once", {one_byte[0], trace("R", 1, eeprom_42)[0]}, false},
        {"corrupt once", "timeout", one_byte, false},
        {"medium error", "corrupt once", one_byte, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identical_corruptions(kind(c.first), 1, kind(c.second), 2, c.commands), c.identical)
            << c.first << ", " << c.second << ", " << c.commands[1].bytes << " bytes";
}

}  // namespace
}  // namespace bench::campaign
