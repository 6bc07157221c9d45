#include "bench/campaign/ordered_csv.h"

#include <cstdio>

namespace bench::campaign {

std::unique_ptr<OrderedCsv> OrderedCsv::open(const std::string& path, bool pairs, bool keep_all, std::string& error)
{
    std::unique_ptr<OrderedCsv> csv(new OrderedCsv(pairs, keep_all));
    if (!csv->file_.open(path, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    csv->write(csv_header(pairs) + "\n");
    return csv;
}

void OrderedCsv::write(const std::string& bytes)
{
    sha_.add(bytes);
    pending_ += bytes;
    if (pending_.size() < (1 << 20))
        return;
    file_.write(pending_);
    std::fflush(file_.stream());
    pending_.clear();
}

void OrderedCsv::write_out(Row& row)
{
    write(csv_record(row, pairs_) + "\n");
    tally_.add(row);
    const bool first_of_cell =
        row.k2 && row.variant.empty() && cells_seen_.insert({row.action, row.policy, row.fault, row.k, row.fault2}).second;
    if (keep_all_ || !row.k2 || !row.variant.empty() || row.verdict != Verdict::good || first_of_cell)
        kept_.push_back(std::move(row));
}

void OrderedCsv::put(std::size_t place, Row row)
{
    if (place != next_) {
        held_.emplace(place, std::move(row));
        return;
    }
    write_out(row);
    ++next_;
    for (auto it = held_.begin(); it != held_.end() && it->first == next_; it = held_.erase(it), ++next_)
        write_out(it->second);
}

bool OrderedCsv::commit(std::vector<Row>& kept, Tally& tally, std::string& sha256, std::string& error)
{
    if (!held_.empty()) {
        error = "the CSV lacks row " + std::to_string(next_ + 1) + " of its rows";
        return false;
    }
    file_.write(pending_);
    pending_.clear();
    if (!file_.commit(error))
        return false;
    kept = std::move(kept_);
    tally = std::move(tally_);
    sha256 = sha_.hex();
    return true;
}

}  // namespace bench::campaign
