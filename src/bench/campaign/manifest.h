// What made a campaign's output folder, whole or shard: the programs'
// version, the options that choose its runs, the SHA-256 of every file of the
// bench folder, the clean runs, and (once the campaign has finished) the
// SHA-256 of its CSV.  Kept beside the CSV as campaign.manifest, a text of
// "field: value" lines in a fixed order:
//
//   quorvex-campaign manifest 1
//   version: 0.1
//   revision: 1a2b3c4-dirty          ("none": not built from a git checkout)
//   action: G
//   clean-end: success               (how the clean runs must end)
//   policies: careful,hurried
//   faults: all                      (or the kinds' names, comma-separated)
//   commands: all                    (or 1,5,9-12)
//   every: 1
//   folders: variants                (only with the folder's variants)
//   pairs: 60, sample 5000, seed 7   (only in a campaign of pairs; "pairs: 60"
//                                    with every pair)
//   shard: 2/8
//   bounds: wall 120 s, virtual time 48 h
//   image: SHA-256  korva.drive
//   file: SHA-256  QUORVEX.CFG       (every other file of the folder, by name)
//   clean: careful 812 commands, trace SHA-256
//   runs: 2030                       (this shard's, the clean runs left out)
//   csv: SHA-256                     (only once finished)
//
// A file name is written with "\\" and control characters escaped (\xHH).
//
//   manifest_text(m)                 the text
//   parse_manifest(text, m, error)   only a text manifest_text would write
//                                    back the same; the error names the
//                                    line and the field
//   differing_field(a, b)            the first field, the shard's own
//                                    (shard, runs, csv) left out, in which
//                                    two manifests differ; empty if none
//   hash_bench_folder(folder, image, m, error)   m.image and m.files
#pragma once

#include <string>
#include <vector>

namespace bench::campaign {

struct ManifestFile {
    std::string name;
    std::string sha256;

    bool operator==(const ManifestFile&) const = default;
};

struct CleanRunRecord {
    std::string policy;
    int commands = 0;
    std::string trace_sha256;

    bool operator==(const CleanRunRecord&) const = default;
};

struct Manifest {
    std::string version;
    std::string revision;  // empty: not built from a git checkout
    char action = 'G';
    std::string clean_end = "success";
    std::vector<std::string> policies;
    std::vector<std::string> faults;  // empty: every kind
    std::vector<int> commands;        // empty: every command; else ascending, once each
    int every = 1;
    bool folders = false;  // the folder's variants beside it
    int pairs = 0;  // 0: no second faults
    int sample = 0;
    int seed = 1;
    int shard = 1, shards = 1;
    int wall_seconds = 120;
    int virtual_hours = 48;  // the bench's virtual-time limit of a run
    ManifestFile image;
    std::vector<ManifestFile> files;  // by name
    std::vector<CleanRunRecord> clean;
    int runs = 0;
    std::string csv_sha256;  // empty: not finished

    bool finished() const { return !csv_sha256.empty(); }
};

inline constexpr char manifest_name[] = "campaign.manifest";

std::string manifest_text(const Manifest& m);
bool parse_manifest(const std::string& text, Manifest& m, std::string& error);
std::string differing_field(const Manifest& a, const Manifest& b);
bool hash_bench_folder(const std::string& folder, const std::string& image, Manifest& m, std::string& error);

}  // namespace bench::campaign
