#include "bench/campaign/outputs.h"

#include <filesystem>

#include "bench/campaign/journal.h"
#include "bench/campaign/pictures.h"
#include "bench/campaign/sha256.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace fs = std::filesystem;

bool write_outputs(const std::string& out_dir, const CampaignResults& results, Manifest manifest, std::string& error)
{
    const fs::path dir = out_dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    manifest.csv_sha256 = results.csv_sha256;
    if (manifest.csv_sha256.empty()) {
        const std::string csv = csv_text(results.rows);
        if (!write_whole_file((dir / "campaign.csv").string(), csv, error))
            return false;
        manifest.csv_sha256 = sha256_hex(csv);
    }
    if (manifest.shards == 1 &&
        (!write_whole_file((dir / "campaign.svg").string(), grid_svg(results.rows, results.tally), error) ||
         !write_whole_file((dir / "campaign.html").string(), page_html(results.rows, results.tally), error)))
        return false;
    if (!write_whole_file((dir / manifest_name).string(), manifest_text(manifest), error))
        return false;
    fs::remove(dir / journal_name, ec);
    return true;
}

bool write_outputs(const std::string& out_dir, const std::vector<Row>& rows, Manifest manifest, std::string& error)
{
    return write_outputs(out_dir, CampaignResults{rows, tally_of(rows), {}}, std::move(manifest), error);
}

}  // namespace bench::campaign
