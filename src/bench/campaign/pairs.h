// Pairs of faults: after the run of a first fault (k1, kind1), a second
// fault at each command k2 of that run's own trace after k1 and within W
// commands (the recovery path the first fault opened), of every kind.  A
// kill ends its run at k1: it has no second fault.
//
//   plan_pairs(singles, traces, kinds, window)
//                       the pair cells, in the campaign's order: for each
//                       single-fault cell with its run's commands
//                       (`traces[i]` for `singles[i]`; empty: its run left
//                       none), every k2 in k1+1..k1+W of them and every kind
//   sample_cells(cells, n, seed)
//                       n of the cells, in their order, drawn by `seed`
//                       the same way on every machine; all of them when
//                       there are no more than n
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
#include <vector>

#include "bench/campaign/campaign.h"

namespace bench::campaign {

std::vector<Cell> plan_pairs(const std::vector<Cell>& singles, const std::vector<std::vector<CommandSeen>>& traces,
                             const std::vector<const FaultKind*>& kinds, int window);
std::vector<Cell> sample_cells(const std::vector<Cell>& cells, std::size_t n, std::uint64_t seed);
bool identical_corruptions(const FaultKind& kind1, int k1, const FaultKind& kind2, int k2,
                           const std::vector<CommandSeen>& commands);

}  // namespace bench::campaign
