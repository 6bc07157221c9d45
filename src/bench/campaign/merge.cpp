#include "bench/campaign/merge.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "bench/campaign/campaign.h"
#include "bench/campaign/manifest.h"
#include "bench/campaign/outputs.h"
#include "bench/campaign/reproducer.h"
#include "bench/campaign/sha256.h"
#include "bench/campaign/text.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace fs = std::filesystem;

namespace {

struct Shard {
    fs::path folder;
    fs::path manifest_path;
    Manifest manifest;
    std::vector<Row> rows;
};

bool refuse(std::string& error, const std::string& why)
{
    error = "merge: " + why;
    return false;
}

// The cells a shard's manifest plans, as its rows name them.
std::set<std::string> planned_cells(const Manifest& m)
{
    CampaignOptions o;
    o.action = m.action;
    parse_run_end(m.clean_end, o.clean_end);
    o.policies.clear();
    for (const std::string& p : m.policies)
        o.policies.push_back(*parse_policy(p));
    for (const std::string& k : m.faults)
        o.kinds.push_back(find_fault_kind(k));
    o.commands = m.commands;
    o.every = m.every;
    o.shard = m.shard;
    o.shards = m.shards;
    std::vector<int> counts;
    for (const CleanRunRecord& c : m.clean)
        counts.push_back(c.commands);
    std::set<std::string> cells;
    for (const Cell& cell : plan_cells(counts, o))
        cells.insert(std::string(1, m.action) + " " + policy_name(cell.policy) + " " + std::to_string(cell.k) + " " +
                     cell.kind->name);
    return cells;
}

bool read_shard(const std::string& input, Shard& s, std::string& error)
{
    std::error_code ec;
    s.folder = fs::is_directory(input, ec) ? fs::path(input) : fs::path(input).parent_path();
    if (s.folder.empty())
        s.folder = ".";
    s.manifest_path = s.folder / manifest_name;
    if (!fs::is_regular_file(s.manifest_path, ec))
        return refuse(error, s.manifest_path.string() + ": missing (not a campaign's output folder)");
    if (std::string why; !parse_manifest(read_text(s.manifest_path), s.manifest, why))
        return refuse(error, s.manifest_path.string() + ": " + why);
    if (!s.manifest.finished())
        return refuse(error, s.manifest_path.string() + ": no csv field: the shard did not finish (--resume finishes it)");
    const fs::path csv = s.folder / "campaign.csv";
    const std::string text = read_text(csv);
    if (sha256_hex(text) != s.manifest.csv_sha256)
        return refuse(error, csv.string() + ": not the CSV its manifest names (csv)");
    if (std::string why; !parse_csv(text, csv.string(), s.rows, why))
        return refuse(error, why);
    // The rows are this shard's runs, each once, and shard 1 has the clean runs.
    std::set<std::string> cells, clean;
    for (const Row& r : s.rows) {
        if (r.action != std::string(1, s.manifest.action))
            return refuse(error, csv.string() + ": a row of action " + r.action + " (action)");
        if (r.k == 0 ? !clean.insert(r.policy).second : !cells.insert(r.cell()).second)
            return refuse(error, csv.string() + ": " + r.cell() + " twice (runs)");
        // The one folder name a row may give: nothing read is a path of its own.
        if (!r.folder.empty() && r.folder != "bad/" + reproducer_name(r))
            return refuse(error, csv.string() + ": " + r.cell() + " names the folder " + r.folder + " (folder)");
        if (!r.folder.empty() && !fs::is_directory(s.folder / r.folder, ec))
            return refuse(error, (s.folder / r.folder).string() + ": missing, the folder of " + r.cell() + " (folder)");
    }
    const std::set<std::string> policies(s.manifest.policies.begin(), s.manifest.policies.end());
    if (cells != planned_cells(s.manifest) || int(cells.size()) != s.manifest.runs)
        return refuse(error, csv.string() + ": its rows are not the runs of shard " + std::to_string(s.manifest.shard) +
                                 "/" + std::to_string(s.manifest.shards) + " (runs)");
    if (clean != (s.manifest.shard == 1 ? policies : std::set<std::string>{}))
        return refuse(error, csv.string() + ": the clean runs are not shard 1's alone (runs)");
    return true;
}

// A bad run's folder copied whole beside its final name, then renamed there.
bool copy_bad_folder(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    const fs::path temporary = to.string() + ".merging";
    fs::remove_all(temporary, ec);
    fs::copy(from, temporary, fs::copy_options::recursive, ec);
    if (!ec) {
        fs::remove_all(to, ec);
        fs::rename(temporary, to, ec);
    }
    if (ec) {
        fs::remove_all(temporary, ec);
        error = "merge: cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

bool merge_shards(const std::vector<std::string>& inputs, const std::string& out_dir, std::vector<Row>& rows,
                  std::string& error)
{
    if (inputs.empty())
        return refuse(error, "give the shards' folders");
    std::vector<Shard> shards(inputs.size());
    std::error_code ec;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Shard& s = shards[i];
        if (!read_shard(inputs[i], s, error))
            return false;
        if (fs::equivalent(s.folder, out_dir, ec))
            return refuse(error, "--out " + out_dir + " is the folder of a shard");
        const Shard& first = shards[0];
        const std::string where = s.manifest_path.string() + ": its ";
        if (const std::string field = differing_field(s.manifest, first.manifest); !field.empty())
            return refuse(error, where + field + " is not " + first.manifest_path.string() + "'s (" + field + ")");
        if (s.manifest.shards != first.manifest.shards)
            return refuse(error, where + "shard is " + std::to_string(s.manifest.shard) + "/" +
                                     std::to_string(s.manifest.shards) + ", not one of " +
                                     std::to_string(first.manifest.shards) + " as in " + first.manifest_path.string() +
                                     " (shard)");
        for (std::size_t j = 0; j < i; ++j)
            if (shards[j].manifest.shard == s.manifest.shard)
                return refuse(error, where + "shard " + std::to_string(s.manifest.shard) + "/" +
                                         std::to_string(s.manifest.shards) + " is also " +
                                         shards[j].manifest_path.string() + "'s (shard)");
    }
    const int n = shards[0].manifest.shards;
    if (int(shards.size()) != n) {
        std::set<int> given;
        for (const Shard& s : shards)
            given.insert(s.manifest.shard);
        int missing = 1;
        while (given.count(missing))
            ++missing;
        return refuse(error, "shard " + std::to_string(missing) + "/" + std::to_string(n) +
                                 " is missing: no folder given holds it (shard)");
    }
    Manifest whole = shards[0].manifest;
    whole.shard = whole.shards = 1;
    whole.runs = 0;
    for (const Shard& s : shards) {
        whole.runs += s.manifest.runs;
        for (const Row& r : s.rows)
            if (!r.folder.empty() && !copy_bad_folder(s.folder / r.folder, fs::path(out_dir) / r.folder, error))
                return false;
        rows.insert(rows.end(), s.rows.begin(), s.rows.end());
    }
    sort_rows(rows);
    if (!write_outputs(out_dir, rows, whole, error)) {
        error = "merge: " + error;
        return false;
    }
    return true;
}

}  // namespace bench::campaign
