// quorvex-campaign: every command of an action, every fault, a verdict on
// what was lost.
//
//   quorvex-campaign [OPTIONS] FOLDER
//   quorvex-campaign merge [--out DIR] CSV...
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "bench/campaign/campaign.h"
#include "bench/campaign/pictures.h"
#include "bench/drive/notation.h"
#include "bench/output_file.h"

namespace {

using namespace bench::campaign;
namespace fs = std::filesystem;

// Also the status when the campaign cannot run or its results cannot be written, which keeps 1 for
// verdicts.
constexpr int usage_exit = 2;

// The defaults are typed in as text, so a changed default has to be changed here as well.
const char usage[] =
    "usage: quorvex-campaign [OPTIONS] FOLDER\n"
    "       quorvex-campaign merge [--out DIR] CSV...\n"
    "options:\n"
    "  --action G|V|U|C|R|S     the action to run (default G)\n"
    "  --policy P[,P...]        careful, hurried, giving-up or all (default careful)\n"
    "  --drive NAME             the drive image in FOLDER (default korva.drive)\n"
    "  --faults KIND[,KIND...]  only these fault kinds (default all)\n"
    "  --commands LIST          only these commands k (1,5,9-12)\n"
    "  --every N                every Nth command from the first\n"
    "  -j N, --jobs N           runs at once (default: every core)\n"
    "  --shard K/N              only the Kth of N shares of the cells\n"
    "  --out DIR                where the results go (default campaign)\n"
    "  --allow FILE             bad cells known and allowed, one a line\n"
    "  --all                    the table shows every run, not only those not good\n"
    "  --quorvex PATH           the quorvex the reproducers name\n"
    "  --wall SECONDS           a run's wall bound (default 120)\n"
    "  --help\n";

// Returns the status so that a caller can report and leave in one statement.
int fail(const std::string& what)
{
    std::cerr << "quorvex-campaign: " << what << "\n";
    return usage_exit;
}

// A count on the command line: decimal digits, at most six of them.
bool parse_int(const std::string& s, int& out)
{
    // Parsed into a local first, so out keeps its value on failure. The limit of 999999 fits an
    // int; a lower bound, such as refusing 0, is left to the callers.
    std::uint32_t value = 0;
    if (!bench::parse_decimal(s, 999999, value))
        return false;
    out = int(value);
    return true;
}

// Turns "1,5,9-12" into 1, 5, 9, 10, 11, 12. A range that runs backwards, such as 5-3, or one that
// starts at 0 is refused. Numbers are appended in the order given, with duplicates kept, and out
// may already hold some of them when the result is false.
bool parse_commands(const std::string& text, std::vector<int>& out)
{
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const auto dash = item.find('-');
        int a = 0, b = 0;
        if (dash == std::string::npos) {
            if (!parse_int(item, a) || a < 1)
                return false;
            b = a;
        } else if (!parse_int(item.substr(0, dash), a) || !parse_int(item.substr(dash + 1), b) || a < 1 || b < a)
            return false;
        for (int k = a; k <= b; ++k)
            out.push_back(k);
    }
    return !out.empty();
}

// Finds a program in the folder of the running executable, through Linux's /proc link: from
// /opt/bin/quorvex-campaign it gives /opt/bin/quorvex. When the link cannot be read the bare name
// is returned. Whether the program exists there is not checked.
std::string beside_me(const std::string& program)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? program : (self.parent_path() / program).string();
}

bool write_outputs(const std::string& out_dir, const std::vector<Row>& rows, bool pictures)
{
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    std::string error;
    const fs::path dir = out_dir;
    // The CSV goes first and the chain stops at the first failure, so a picture that cannot be
    // written still leaves the CSV behind.
    if (!write_csv((dir / "campaign.csv").string(), rows, error) ||
        (pictures && (!bench::write_whole_file((dir / "campaign.svg").string(), grid_svg(rows), error) ||
                      !bench::write_whole_file((dir / "campaign.html").string(), page_html(rows), error)))) {
        std::cerr << "quorvex-campaign: " << error << "\n";
        return false;
    }
    return true;
}

// 0 when no run is bad or unanswered but those the allow-list names.
int verdict_exit(const std::vector<Row>& rows, const std::set<std::string>& allowed)
{
    int status = 0;
    // The two accepted verdicts do not raise the status. An allow-list line has to equal the whole
    // text of cell() to count.
    for (const Row& r : rows)
        if ((r.verdict == Verdict::bad || r.verdict == Verdict::unanswered) && !allowed.count(r.cell()))
            status = 1;
    return status;
}

// Joins the CSV files of several shards into one set of results and draws the pictures, which a
// shard's own run leaves out.
int merge(int argc, char** argv)
{
    std::string out_dir = "campaign";
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // As the last word, --out has no value to take and falls through to the unknown-option
        // message.
        if (a == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return fail("merge: unknown option " + a);
        else
            inputs.push_back(a);
    }
    if (inputs.empty())
        return fail("merge: give the shards' CSV files");
    std::vector<Row> rows;
    for (const std::string& path : inputs) {
        std::string error;
        if (!read_csv(path, rows, error))
            return fail(error);
    }
    sort_rows(rows);
    if (!write_outputs(out_dir, rows, true))
        return usage_exit;
    print_summary(std::cout, rows);
    // No allow-list is read here, so a cell that a shard's run allowed counts again.
    return verdict_exit(rows, {});
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested before the options, so a bench folder named merge has to be given as ./merge when it
    // comes first.
    if (argc >= 2 && std::string(argv[1]) == "merge")
        return merge(argc, argv);
    // A run builds and drops a few megabyte-sized buffers (the drive's
    // reserved area among them): kept in the heap once freed, they are
    // reused by the next instead of being mapped and faulted in afresh.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // Free memory at the top of the heap is kept up to 256 MiB before it goes back to the system.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    CampaignOptions o;
    // sysconf() returns -1 when it cannot tell, and the maximum turns that into one job.
    o.jobs = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    o.quorvex = beside_me("quorvex");
    // Descriptor 2 is the standard error stream, which is also where run_campaign() is told to
    // write.
    o.progress = isatty(2);
    std::string allow_file;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next word and moves i past it, so the loop does not read the value as an
        // option or a folder.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (a.rfind("-", 0) != 0) {
            if (!o.folder.empty())
                return fail("give one bench folder\n" + std::string(usage));
            o.folder = a;
        } else if (a == "--help") {
            std::cout << usage;
            return 0;
        } else if (a == "--all") {
            all = true;
        } else if (!value(v)) {
            // From here on v holds the following word. An option that takes no value must be
            // tested above this point, as --help and --all are, or it would swallow its neighbour.
            return fail(a + " wants a value\n" + usage);
        } else if (a == "--action") {
            if (v.size() != 1 || std::string("GVUCRS").find(char(std::toupper(v[0]))) == std::string::npos)
                return fail("--action: '" + v + "' is not G, V, U, C, R or S");
            o.action = char(std::toupper(v[0]));
        } else if (a == "--policy") {
            // Drops the default and whatever an earlier --policy gave.
            o.policies.clear();
            std::istringstream in(v);
            for (std::string p; std::getline(in, p, ',');) {
                if (p == "all") {
                    // Replaces the policies gathered so far; names after it in the list are still
                    // appended.
                    o.policies.assign(std::begin(all_policies), std::end(all_policies));
                    continue;
                }
                const auto policy = parse_policy(p);
                if (!policy)
                    return fail("--policy: '" + p + "' is not careful, hurried, giving-up or all");
                o.policies.push_back(*policy);
            }
        } else if (a == "--drive") {
            o.image = v;
        } else if (a == "--faults") {
            std::istringstream in(v);
            for (std::string k; std::getline(in, k, ',');) {
                const FaultKind* kind = find_fault_kind(k);
                if (!kind)
                    return fail("--faults: '" + k + "' is not a fault kind (see the manual)");
                // Kinds add up over repeated --faults options, unlike policies.
                o.kinds.push_back(kind);
            }
        } else if (a == "--commands") {
            if (!parse_commands(v, o.commands))
                return fail("--commands: '" + v + "' is not a list like 1,5,9-12");
        } else if (a == "--every") {
            if (!parse_int(v, o.every) || o.every < 1)
                return fail("--every: '" + v + "' is not a count from 1");
        } else if (a == "-j" || a == "--jobs") {
            if (!parse_int(v, o.jobs) || o.jobs < 1)
                return fail(a + ": '" + v + "' is not a count from 1");
        } else if (a == "--shard") {
            const auto slash = v.find('/');
            // 2/4 gives shard 2 of 4, while 0/4 and 5/4 are refused. The two range tests together
            // also rule out a total of 0.
            if (slash == std::string::npos || !parse_int(v.substr(0, slash), o.shard) ||
                !parse_int(v.substr(slash + 1), o.shards) || o.shard < 1 || o.shard > o.shards)
                return fail("--shard: '" + v + "' is not K/N with 1 <= K <= N");
        } else if (a == "--out") {
            o.out_dir = v;
        } else if (a == "--allow") {
            allow_file = v;
        } else if (a == "--quorvex") {
            o.quorvex = v;
        } else if (a == "--wall") {
            if (!parse_int(v, o.wall_seconds) || o.wall_seconds < 1)
                return fail("--wall: '" + v + "' is not a count of seconds from 1");
        } else {
            return fail("unknown option " + a + "\n" + usage);
        }
    }
    if (o.folder.empty())
        return fail("give the bench folder\n" + std::string(usage));
    // Each run works in a folder of its own: the paths it is given must hold there.
    std::error_code ec;
    // A relative folder is resolved against the directory the program was started in: bench under
    // /work becomes /work/bench. The image stays as given, since it is a name inside the folder.
    o.folder = fs::absolute(o.folder, ec).string();
    o.out_dir = fs::absolute(o.out_dir, ec).string();
    std::set<std::string> allowed;
    if (!allow_file.empty()) {
        std::ifstream in(allow_file);
        // Checked before the campaign starts, so a wrong path does not cost a whole run.
        if (!in)
            return fail("cannot read the allow-list " + allow_file);
        // Lines are kept whole, so a trailing blank is part of the entry. A # marks a comment only
        // as the first character.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                allowed.insert(line);
    }
    std::vector<Row> rows;
    if (!run_campaign(o, rows, std::cerr))
        return usage_exit;
    // A shard holds just its share of the cells, so it writes the CSV alone and leaves the
    // pictures to merge.
    if (!write_outputs(o.out_dir, rows, o.shards == 1))
        return usage_exit;
    print_table(std::cout, rows, all);
    print_summary(std::cout, rows);
    // Names the bad cells that the allow-list excused. An excused unanswered cell is not listed,
    // though it does not raise the status either.
    for (const Row& r : rows)
        if (r.verdict == Verdict::bad && allowed.count(r.cell()))
            std::cout << "allowed: " << r.cell() << "\n";
    return verdict_exit(rows, allowed);
}
