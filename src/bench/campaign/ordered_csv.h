// A campaign's CSV written as its rows come, in the campaign's order
// whatever the order its runs end in, so that a campaign of millions of
// runs never holds them all: a row is held only until every row before it
// has come, then written out and tallied, and kept only where the table,
// the pictures or the verdict show it.
//
//   OrderedCsv::open(path, pairs, keep_all, error)
//                        the CSV (`pairs`: with the second fault's
//                        columns) made under a temporary name beside `path`;
//                        nothing, with the reason, when it cannot be
//   csv.put(place, row)  the row at its place in the order (0, 1, ...)
//   csv.commit(kept, tally, sha256, error)
//                        every place put: the file flushed and renamed
//                        into place, its SHA-256; `kept` the rows kept, in
//                        order: every row with keep_all, else each not good,
//                        the first of each pair's cell in the pictures, and
//                        every row of no pair over the folder as given
//   csv.held()           the rows waiting for one before them
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/campaign/results.h"
#include "bench/campaign/sha256.h"
#include "bench/output_file.h"

namespace bench::campaign {

class OrderedCsv {
public:
    static std::unique_ptr<OrderedCsv> open(const std::string& path, bool pairs, bool keep_all, std::string& error);

    void put(std::size_t place, Row row);
    bool commit(std::vector<Row>& kept, Tally& tally, std::string& sha256, std::string& error);
    std::size_t held() const { return held_.size(); }

private:
    OrderedCsv(bool pairs, bool keep_all) : pairs_(pairs), keep_all_(keep_all) {}
    void write_out(Row& row);

    bool pairs_;
    bool keep_all_;
    void write(const std::string& bytes);

    OutputFile file_;
    // What is still to write, kept out of the stream's own buffer: the
    // campaign's children, forked while it writes, must not inherit bytes
    // that one of them could flush into the file too.
    std::string pending_;
    Sha256 sha_;
    std::map<std::size_t, Row> held_;
    std::size_t next_ = 0;
    std::vector<Row> kept_;
    std::set<Tally::PairCell> cells_seen_;
    Tally tally_;
};

}  // namespace bench::campaign
