#include "bench/campaign/pairs.h"

#include <algorithm>
#include <numeric>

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

std::vector<Cell> plan_pairs(const std::vector<Cell>& singles, const std::vector<std::vector<CommandSeen>>& traces,
                             const std::vector<const FaultKind*>& kinds, int window)
{
    std::vector<Cell> pairs;
    for (std::size_t i = 0; i < singles.size() && i < traces.size(); ++i) {
        const Cell& first = singles[i];
        const std::vector<CommandSeen>& trace = traces[i];
        if (first.kind->kill)
            continue;
        const int last = std::min<long long>(first.k + (long long)window, (long long)trace.size());
        for (int k2 = first.k + 1; k2 <= last; ++k2) {
            const CommandSeen& at = trace[std::size_t(k2) - 1];
            int first_read = 1;
            for (std::size_t j = 0; j + 1 < std::size_t(k2); ++j)
                first_read += trace[j].reads;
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
        }
    }
    return pairs;
}

std::vector<Cell> sample_cells(const std::vector<Cell>& cells, std::size_t n, std::uint64_t seed)
{
    if (n == 0 || n >= cells.size())
        return cells;
    // The first n of a shuffle begun from the front (Fisher-Yates), put back
    // in the campaign's order.
    std::vector<std::size_t> order(cells.size());
    std::iota(order.begin(), order.end(), 0);
    Draw draw(seed);
    for (std::size_t i = 0; i < n; ++i)
        std::swap(order[i], order[i + draw.below(order.size() - i)]);
    order.resize(n);
    std::sort(order.begin(), order.end());
    std::vector<Cell> drawn;
    for (std::size_t i : order)
        drawn.push_back(cells[i]);
    return drawn;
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
