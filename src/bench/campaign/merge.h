// quorvex-campaign merge: the output folders of a campaign's shards made
// the whole campaign's.  Each folder must hold a finished shard (its
// manifest with the csv field, the CSV that field names, the rows that
// shard plans, the bad runs' folders its rows name); the manifests must
// agree but for the shard's own fields, and shards 1..N must each be there
// once.  Otherwise nothing is written and the refusal names the file and
// the field.
//
//   merge_shards(inputs, out_dir, rows, error)   an input is a shard's
//       folder or its campaign.csv; the whole campaign's outputs written
//       into out_dir (the bad runs' folders copied there), its rows in `rows`
#pragma once

#include <string>
#include <vector>

#include "bench/campaign/results.h"

namespace bench::campaign {

bool merge_shards(const std::vector<std::string>& inputs, const std::string& out_dir, std::vector<Row>& rows,
                  std::string& error);

}  // namespace bench::campaign
