// Pairs of faults: after the run of a first fault (k1, kind1), a second
// fault at each command k2 of that run's own trace after k1 and within W
// commands (the recovery path the first fault opened), of every kind.  A
// kill ends its run at k1: it has no second fault.
//
//   window_after(k1, trace, width)
//                       the part of a first fault's run its second faults
//                       go in: its commands k1+1..k1+width (fewer where the
//                       run ended before), with the reads before them
//   pairs_of(first, window, kinds)
//                       the pair cells of one single-fault cell, in the
//                       campaign's order: every k2 of its window and every
//                       kind; none for a kill
//   sample_places(total, n, seed)
//                       n of the places 0..total-1 of the campaign's pairs,
//                       in order, drawn by `seed` the same way on every
//                       machine, holding only what it draws; n < total
//   PairPlan plan(singles, window, kinds, sample, seed)
//                       the pairs of the single-fault cells `singles`
//                       (`window(i)`: the window of singles[i]'s run), or
//                       `sample` of them drawn by `seed` (0: every one), as
//                       groups: each first fault's pairs, their indices
//                       contiguous, in the campaign's order; no cell is held
//                       for them but a group's while it is asked for
//   plan.at(i)          pair i's cell (its group's window read again when
//                       another group's was the last asked for)
//   plan.group_of(i), plan.place_in_group(i)
//                       its group, and its place among the group's rows as
//                       sort_rows orders them (by k2, then by the kinds'
//                       own order, not that of `kinds`)
//   identical_corruptions(kind1, k1, kind2, k2, commands)
//                       both faults corrupt and, in the run's commands, the
//                       second could change no other byte than the first in
//                       the same data: data of one byte (or of 997, where
//                       the other byte wraps round to the same one), which
//                       the first corrupted too (a corruption of every read
//                       hits that read, or the read of what the second
//                       stored wrong; a corruption once, the same EEPROM
//                       address or track), so that the two agree or cancel
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bench/campaign/campaign.h"

namespace bench::campaign {

struct PairWindow {
    int first_read = 1;  // the first command's first read, counted among the run's reads from 1
    std::vector<CommandSeen> commands;
};

PairWindow window_after(int k1, const std::vector<CommandSeen>& trace, int width);
std::vector<Cell> pairs_of(const Cell& first, const PairWindow& window, const std::vector<const FaultKind*>& kinds);
std::vector<std::size_t> sample_places(std::size_t total, std::size_t n, std::uint64_t seed);
struct PairGroup {
    std::size_t single = 0;  // its first fault's index among the singles
    std::size_t first = 0, count = 0;  // its pairs' indices
    std::size_t whole = 0;   // the index of its first pair among every pair, drawn or not
};

class PairPlan {
public:
    PairPlan(const std::vector<Cell>& singles, const std::function<PairWindow(std::size_t)>& window,
             std::vector<const FaultKind*> kinds, std::size_t sample, std::uint64_t seed);

    std::size_t size() const { return size_; }
    const std::vector<PairGroup>& groups() const { return groups_; }
    Cell at(std::size_t i) const;
    std::size_t group_of(std::size_t i) const;
    std::size_t place_in_group(std::size_t i) const;

private:
    // Pair i's place among every pair of its group, drawn or not.
    std::size_t whole_offset(std::size_t i, const PairGroup& g) const
    {
        return drawn_.empty() ? i - g.first : drawn_[i] - g.whole;
    }

    const std::vector<Cell>& singles_;
    std::function<PairWindow(std::size_t)> window_;
    std::vector<const FaultKind*> kinds_;
    std::vector<std::size_t> rank_;   // of each of kinds_ in the kinds' own order
    std::vector<PairGroup> groups_;
    std::vector<std::size_t> drawn_;  // a sample's places among every pair; empty: every pair
    std::size_t size_ = 0;
    mutable std::size_t cached_ = SIZE_MAX;  // the group whose cells are in cache_
    mutable std::vector<Cell> cache_;
};

bool identical_corruptions(const FaultKind& kind1, int k1, const FaultKind& kind2, int k2,
                           const std::vector<CommandSeen>& commands);

}  // namespace bench::campaign
