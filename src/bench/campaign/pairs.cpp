#include "bench/campaign/pairs.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

namespace bench::campaign {

namespace {

// splitmix64: the same numbers from the same seed everywhere (the standard
// library's distributions are not the same on every platform).
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Below n, near enough evenly for any n a campaign has.
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }

private:
    std::uint64_t state_;
};

// corrupt-other's byte wraps round onto corrupt's in data of these lengths.
bool no_other_byte(const CommandSeen& c) { return c.bytes > 0 && 997 % c.bytes == 0; }

}  // namespace

PairWindow window_after(int k1, const std::vector<CommandSeen>& trace, int width)
{
    PairWindow w;
    const std::size_t from = std::min<std::size_t>(std::size_t(std::max(k1, 0)), trace.size());
    const std::size_t to = std::min<std::size_t>(from + std::size_t(std::max(width, 0)), trace.size());
    for (std::size_t j = 0; j < to; ++j) {
        if (j < from)
            w.first_read += trace[j].reads;
        else
            w.commands.push_back(trace[j]);
    }
    return w;
}

std::vector<Cell> pairs_of(const Cell& first, const PairWindow& window, const std::vector<const FaultKind*>& kinds)
{
    std::vector<Cell> pairs;
    if (first.kind->kill)
        return pairs;
    int first_read = window.first_read;
    for (std::size_t j = 0; j < window.commands.size(); ++j) {
        const CommandSeen& at = window.commands[j];
        const int k2 = first.k + 1 + int(j);
        for (const FaultKind* kind : kinds) {
            Cell pair = first;
            pair.second = {k2,
                           kind,
                           at.name,
                           at.step,
                           second_notation(*kind, k2, first_read, at.selection),
                           at.selection,
                           second_fault_of(*kind, k2, first_read, at.selection).value_or(Fault{})};
            pairs.push_back(std::move(pair));
        }
        first_read += at.reads;
    }
    return pairs;
}

std::vector<std::size_t> sample_places(std::size_t total, std::size_t n, std::uint64_t seed)
{
    // The first n of a shuffle of the places begun from the front
    // (Fisher-Yates), put back in order; only the places it moved are held.
    std::unordered_map<std::size_t, std::size_t> moved;
    const auto at = [&](std::size_t i) {
        const auto it = moved.find(i);
        return it == moved.end() ? i : it->second;
    };
    std::vector<std::size_t> drawn;
    drawn.reserve(n);
    Draw draw(seed);
    for (std::size_t i = 0; i < n && i < total; ++i) {
        const std::size_t j = i + draw.below(total - i);
        const std::size_t here = at(i), there = at(j);
        moved[j] = here;
        drawn.push_back(there);
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

PairPlan::PairPlan(const std::vector<Cell>& singles, const std::function<PairWindow(std::size_t)>& window,
                   std::vector<const FaultKind*> kinds, std::size_t sample, std::uint64_t seed)
    : singles_(singles), window_(window), kinds_(std::move(kinds))
{
    for (const FaultKind* k : kinds_)
        rank_.push_back(std::size_t(std::count_if(kinds_.begin(), kinds_.end(), [&](const FaultKind* other) {
            return other - fault_kinds().data() < k - fault_kinds().data();
        })));
    std::size_t whole = 0;
    for (std::size_t i = 0; i < singles.size(); ++i) {
        if (singles[i].kind->kill)
            continue;
        const std::size_t n = window(i).commands.size() * kinds_.size();
        if (n)
            groups_.push_back({i, whole, n, whole});
        whole += n;
    }
    size_ = whole;
    if (sample == 0 || sample >= whole)
        return;
    drawn_ = sample_places(whole, sample, seed);
    std::vector<PairGroup> drawn_groups;
    for (PairGroup g : groups_) {
        const auto from = std::lower_bound(drawn_.begin(), drawn_.end(), g.whole);
        const auto to = std::lower_bound(from, drawn_.end(), g.whole + g.count);
        g.first = std::size_t(from - drawn_.begin());
        g.count = std::size_t(to - from);
        if (g.count)
            drawn_groups.push_back(g);
    }
    groups_ = std::move(drawn_groups);
    size_ = drawn_.size();
}

std::size_t PairPlan::group_of(std::size_t i) const
{
    const auto after = std::upper_bound(groups_.begin(), groups_.end(), i,
                                        [](std::size_t at, const PairGroup& g) { return at < g.first; });
    return std::size_t(after - groups_.begin()) - 1;
}

Cell PairPlan::at(std::size_t i) const
{
    const std::size_t g = group_of(i);
    const PairGroup& group = groups_[g];
    if (cached_ != g) {
        const std::vector<Cell> every = pairs_of(singles_[group.single], window_(group.single), kinds_);
        std::vector<Cell> cells;
        cells.reserve(group.count);
        for (std::size_t j = group.first; j < group.first + group.count; ++j)
            cells.push_back(every[whole_offset(j, group)]);
        cache_ = std::move(cells);
        cached_ = g;
    }
    return cache_[i - group.first];
}

std::size_t PairPlan::place_in_group(std::size_t i) const
{
    const PairGroup& g = groups_[group_of(i)];
    const std::size_t kinds = kinds_.size();
    const auto k2_of = [&](std::size_t j) { return whole_offset(j, g) / kinds; };
    const auto rank_of = [&](std::size_t j) { return rank_[whole_offset(j, g) % kinds]; };
    // Those of earlier k2s first, then those of the same k2 ahead by kind.
    std::size_t from = i, to = i + 1;
    while (from > g.first && k2_of(from - 1) == k2_of(i))
        --from;
    while (to < g.first + g.count && k2_of(to) == k2_of(i))
        ++to;
    std::size_t place = from - g.first;
    for (std::size_t j = from; j < to; ++j)
        place += rank_of(j) < rank_of(i);
    return place;
}

bool identical_corruptions(const FaultKind& kind1, int k1, const FaultKind& kind2, int k2,
                           const std::vector<CommandSeen>& commands)
{
    if (!corrupts(kind1) || !corrupts(kind2) || k1 < 1 || std::size_t(k1) > commands.size())
        return false;
    const CommandSeen& first = commands[std::size_t(k1) - 1];
    const auto read_later = [&](std::size_t after, std::int64_t datum) {
        return datum >= 0 && std::any_of(commands.begin() + std::ptrdiff_t(after), commands.end(),
                                         [&](const CommandSeen& c) { return c.reads && c.datum == datum; });
    };
    // The commands the second corruption changed: k2, and under a
    // corruption of every read each read after it.
    const std::size_t last = kind2.corrupt_every_read ? commands.size() : std::min<std::size_t>(std::size_t(k2), commands.size());
    for (std::size_t j = std::size_t(k2); j <= last; ++j) {
        const CommandSeen& c = commands[j - 1];
        if ((kind2.corrupt_every_read && !c.reads) || !no_other_byte(c))
            continue;
        if (kind1.corrupt_every_read) {
            // A read: the first would have changed the same byte (they agree);
            // a write stored wrong: the first changes it back as it is read.
            if (c.reads || read_later(j, c.datum))
                return true;
        } else if (first.datum >= 0 && first.datum == c.datum) {
            return true;  // a write and its read-back cancel, two reads agree
        }
    }
    return false;
}

}  // namespace bench::campaign
