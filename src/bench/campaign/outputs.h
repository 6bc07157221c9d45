// A campaign's output folder once its rows are all there: campaign.csv,
// with a whole campaign's (not a shard's) campaign.svg and campaign.html,
// then campaign.manifest naming the CSV's SHA-256, and the journal of the
// rows gone.  Each file is written whole under a temporary name; the
// manifest last, so that one naming a CSV is never older than it.
//
//   write_outputs(out_dir, results, manifest, error)
//   write_outputs(out_dir, rows, manifest, error)   of rows that are all of
//                              the campaign's, its CSV still to write
#pragma once

#include <string>
#include <vector>

#include "bench/campaign/manifest.h"
#include "bench/campaign/results.h"

namespace bench::campaign {

// What a campaign's outputs are made of: its rows and their tally, or,
// where the campaign wrote its CSV itself as the rows came (csv_sha256 its
// SHA-256), the rows OrderedCsv kept of them (bench/campaign/ordered_csv.h).
struct CampaignResults {
    std::vector<Row> rows;
    Tally tally;
    std::string csv_sha256;  // empty: the CSV, of `rows`, is still to write
};

bool write_outputs(const std::string& out_dir, const CampaignResults& results, Manifest manifest, std::string& error);
bool write_outputs(const std::string& out_dir, const std::vector<Row>& rows, Manifest manifest, std::string& error);

}  // namespace bench::campaign
