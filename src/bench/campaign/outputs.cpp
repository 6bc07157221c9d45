#include "bench/campaign/outputs.h"

#include <filesystem>

#include "bench/campaign/journal.h"
#include "bench/campaign/pictures.h"
#include "bench/campaign/sha256.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace fs = std::filesystem;

bool write_outputs(const std::string& out_dir, const std::vector<Row>& rows, Manifest manifest, std::string& error)
{
    const fs::path dir = out_dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string csv = csv_text(rows);
    const bool whole = manifest.shards == 1;
    if (!write_whole_file((dir / "campaign.csv").string(), csv, error) ||
        (whole && (!write_whole_file((dir / "campaign.svg").string(), grid_svg(rows), error) ||
                   !write_whole_file((dir / "campaign.html").string(), page_html(rows), error))))
        return false;
    manifest.csv_sha256 = sha256_hex(csv);
    if (!write_whole_file((dir / manifest_name).string(), manifest_text(manifest), error))
        return false;
    fs::remove(dir / journal_name, ec);
    return true;
}

}  // namespace bench::campaign
