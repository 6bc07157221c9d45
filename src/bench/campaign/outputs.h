// A campaign's output folder once its rows are all there: campaign.csv,
// with a whole campaign's (not a shard's) campaign.svg and campaign.html,
// then campaign.manifest naming the CSV's SHA-256, and the journal of the
// rows gone.  Each file is written whole under a temporary name; the
// manifest last, so that one naming a CSV is never older than it.
//
//   write_outputs(out_dir, rows, manifest, error)
#pragma once

#include <string>
#include <vector>

#include "bench/campaign/manifest.h"
#include "bench/campaign/results.h"

namespace bench::campaign {

bool write_outputs(const std::string& out_dir, const std::vector<Row>& rows, Manifest manifest, std::string& error);

}  // namespace bench::campaign
