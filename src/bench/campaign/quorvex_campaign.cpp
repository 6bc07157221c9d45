// quorvex-campaign: every command of an action, every fault, a verdict on
// what was lost.
//
//   quorvex-campaign [OPTIONS] FOLDER
//   quorvex-campaign merge [--out DIR] SHARD-FOLDER...
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "bench/campaign/campaign.h"
#include "bench/campaign/merge.h"
#include "bench/campaign/outputs.h"
#include "bench/drive/notation.h"
#include "bench/long_options.h"
#include "bench/version.h"

namespace {

using namespace bench::campaign;
using bench::LongOption;
using bench::LongOptions;
using bench::OptionOrder;
using bench::OptionRefusal;
namespace fs = std::filesystem;

// Also the status when the campaign cannot run or its results cannot be written, which keeps 1 for
// verdicts.
constexpr int usage_exit = 2;

enum class Key { help = 1, version, action, policy, drive, faults, commands, every, jobs, shard, out, allow, all,
                 quorvex, wall, clean_end, resume, progress_every, scratch, fresh, folders, pairs, sample, seed };

// Every option, once: what the reader takes and what --help says.
struct OptionHelp {
    LongOption option;
    const char* value;  // its value's name in the help; null: it takes none
    const char* text;
};

constexpr OptionHelp campaign_options[] = {
    {{"action", true, int(Key::action)}, "G|V|U|C|R|S", "the action to run (default G)"},
    {{"policy", true, int(Key::policy)}, "P[,P...]", "careful, hurried, giving-up or all (default careful)"},
    {{"drive", true, int(Key::drive)}, "NAME", "the drive image in FOLDER (default korva.drive)"},
    {{"faults", true, int(Key::faults)}, "KIND[,KIND...]", "only these fault kinds (default all)"},
    {{"commands", true, int(Key::commands)}, "LIST", "only these commands k (1,5,9-12)"},
    {{"every", true, int(Key::every)}, "N", "every Nth command from the first"},
    {{"pairs", true, int(Key::pairs)}, "W", "then a second fault at each of the next W commands of every run"},
    {{"sample", true, int(Key::sample)}, "N", "with --pairs, only N pairs, drawn by --seed"},
    {{"seed", true, int(Key::seed)}, "S", "the draw of --sample (default 1)"},
    {{"jobs", true, int(Key::jobs)}, "N", "runs at once (default: every core); also -j N"},
    {{"shard", true, int(Key::shard)}, "K/N", "only the Kth of N shares of the runs"},
    {{"out", true, int(Key::out)}, "DIR", "where the results go (default campaign)"},
    {{"resume", false, int(Key::resume)}, nullptr, "finish the stopped campaign DIR holds"},
    {{"allow", true, int(Key::allow)}, "FILE", "bad cells known and allowed, one a line"},
    {{"all", false, int(Key::all)}, nullptr, "the table shows every run, not only those not good"},
    {{"quorvex", true, int(Key::quorvex)}, "PATH", "the quorvex the reproducers name"},
    {{"wall", true, int(Key::wall)}, "SECONDS", "a run's wall bound (default 120)"},
    {{"clean-end", true, int(Key::clean_end)}, "END", "how the clean run must end: success (default) or failure"},
    {{"progress-every", true, int(Key::progress_every)}, "SECONDS",
     "with no terminal, a progress line this often (default 5; 0: none)"},
    {{"scratch", true, int(Key::scratch)}, "DIR", "the runs' folders go there (default /dev/shm)"},
    {{"fresh", false, int(Key::fresh)}, nullptr, "every run a fresh process on a copy of FOLDER, not forked"},
    {{"folders", false, int(Key::folders)}, nullptr, "the same again over each of FOLDER's variants"},
    {{"help", false, int(Key::help)}, nullptr, "this text; also -h"},
    {{"version", false, int(Key::version)}, nullptr, "the version and revision"},
};

constexpr OptionHelp merge_options[] = {
    {{"out", true, int(Key::out)}, "DIR", "where the whole campaign's results go (default campaign)"},
    {{"help", false, int(Key::help)}, nullptr, "this text; also -h"},
};

std::vector<LongOption> reader_table(std::span<const OptionHelp> options)
{
    std::vector<LongOption> table;
    for (const OptionHelp& o : options)
        table.push_back(o.option);
    return table;
}

std::string options_help(std::span<const OptionHelp> options)
{
    std::string text;
    for (const OptionHelp& o : options) {
        std::string left = std::string("  --") + o.option.name + (o.value ? std::string(" ") + o.value : "");
        left.resize(std::max<std::size_t>(left.size() + 1, 27), ' ');
        text += left + o.text + "\n";
    }
    return text;
}

std::string usage()
{
    return "usage: quorvex-campaign [OPTIONS] FOLDER\n"
           "       quorvex-campaign merge [--out DIR] SHARD-FOLDER...\n"
           "options:\n" +
           options_help(campaign_options) + "merge options:\n" + options_help(merge_options);
}

// Returns the status so that a caller can report and leave in one statement.
int fail(const std::string& what)
{
    std::cerr << "quorvex-campaign: " << what << "\n";
    return usage_exit;
}

const std::string hint = " (quorvex-campaign --help lists the options)";

int refused(const LongOptions& reader)
{
    switch (reader.refusal()) {
    case OptionRefusal::unknown: return fail("unknown option " + reader.option() + hint);
    case OptionRefusal::ambiguous:
        return fail("option " + reader.option() + " is ambiguous (" + reader.candidates() + ")");
    case OptionRefusal::needs_value: return fail(reader.option() + " wants a value");
    case OptionRefusal::takes_no_value: return fail(reader.option() + " takes no value");
    }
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

// Ascending, each command once.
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
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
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

// The short options the other programs take too: -h, and -j N or -jN.
enum class Short { none, help, jobs, unknown };

Short short_option(const std::string& a) {
    if (a.size() < 2 || a[0] != '-' || a[1] == '-')
        return Short::none;
    if (a == "-h")
        return Short::help;
    return a.rfind("-j", 0) == 0 ? Short::jobs : Short::unknown;
}

int merge(int argc, char** argv)
{
    std::string out_dir = "campaign";
    std::vector<std::string> inputs;
    const std::vector<LongOption> table = reader_table(merge_options);
    LongOptions reader({argv + 1, argv + argc}, table, OptionOrder::in_order);
    for (int key; (key = reader.next()) != LongOptions::end;) {
        if (key == LongOptions::refused)
            return refused(reader);
        const std::string& v = reader.value();
        if (key == LongOptions::argument) {
            if (const Short s = short_option(v); s == Short::help) {
                std::cout << usage();
                return 0;
            } else if (s != Short::none)
                return fail("merge: unknown option " + v + hint);
            inputs.push_back(v);
        } else if (Key(key) == Key::help) {
            std::cout << usage();
            return 0;
        } else
            out_dir = v;
    }
    std::vector<Row> rows;
    if (std::string error; !merge_shards(inputs, out_dir, rows, error))
        return fail(error);
    print_summary(std::cout, tally_of(rows));
    return verdict_exit(rows, {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "merge")
        return merge(argc, argv);
    // A run builds and drops a few megabyte-sized buffers (the drive's
    // reserved area among them): kept in the heap once freed, they are
    // reused by the next instead of being mapped and faulted in afresh.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    CampaignOptions o;
    o.jobs = int(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    o.quorvex = beside_me("quorvex");
    o.progress = isatty(2);
    std::string allow_file;
    bool all = false;
    bool seed_given = false;
    const std::vector<LongOption> table = reader_table(campaign_options);
    LongOptions reader({argv, argv + argc}, table, OptionOrder::in_order);
    for (int key; (key = reader.next()) != LongOptions::end;) {
        if (key == LongOptions::refused)
            return refused(reader);
        std::string v = reader.value();
        if (key == LongOptions::argument) {
            switch (short_option(v)) {
            case Short::none:
                if (!o.folder.empty())
                    return fail("give one bench folder, not " + o.folder + " and " + v);
                o.folder = v;
                continue;
            case Short::help: key = int(Key::help); break;
            case Short::unknown: return fail("unknown option " + v + hint);
            case Short::jobs:
                key = int(Key::jobs);
                if (v.size() > 2) {
                    v = v.substr(2);
                } else if (reader.next() != LongOptions::argument) {
                    return fail("-j wants a value");
                } else {
                    v = reader.value();
                }
                break;
            }
        }
        switch (Key(key)) {
        case Key::help: std::cout << usage(); return 0;
        case Key::version: std::cout << bench::version_line("quorvex-campaign"); return 0;
        case Key::all: all = true; break;
        case Key::resume: o.resume = true; break;
        case Key::fresh: o.fresh = true; break;
        case Key::folders: o.folders = true; break;
        case Key::action:
            if (v.size() != 1 || std::string("GVUCRS").find(char(std::toupper(v[0]))) == std::string::npos)
                return fail("--action: '" + v + "' is not G, V, U, C, R or S");
            o.action = char(std::toupper(v[0]));
            break;
        case Key::policy: {
            o.policies.clear();
            std::istringstream in(v);
            for (std::string p; std::getline(in, p, ',');) {
                if (p == "all") {
                    o.policies.assign(std::begin(all_policies), std::end(all_policies));
                    continue;
                }
                const auto policy = parse_policy(p);
                if (!policy)
                    return fail("--policy: '" + p + "' is not careful, hurried, giving-up or all");
                if (std::find(o.policies.begin(), o.policies.end(), *policy) == o.policies.end())
                    o.policies.push_back(*policy);
            }
            if (o.policies.empty())
                return fail("--policy: name one at least");
            break;
        }
        case Key::drive: o.image = v; break;
        case Key::faults: {
            std::istringstream in(v);
            for (std::string k; std::getline(in, k, ',');) {
                const FaultKind* kind = find_fault_kind(k);
                if (!kind)
                    return fail("--faults: '" + k + "' is not a fault kind (see the manual)");
                if (std::find(o.kinds.begin(), o.kinds.end(), kind) == o.kinds.end())
                    o.kinds.push_back(kind);
            }
            break;
        }
        case Key::commands:
            o.commands.clear();
            if (!parse_commands(v, o.commands))
                return fail("--commands: '" + v + "' is not a list like 1,5,9-12");
            break;
        case Key::every:
            if (!parse_int(v, o.every) || o.every < 1)
                return fail("--every: '" + v + "' is not a count from 1");
            break;
        case Key::pairs:
            if (!parse_int(v, o.pairs) || o.pairs < 1)
                return fail("--pairs: '" + v + "' is not a count of commands from 1");
            break;
        case Key::sample: {
            int n = 0;
            if (!parse_int(v, n) || n < 1)
                return fail("--sample: '" + v + "' is not a count from 1");
            o.sample = std::size_t(n);
            break;
        }
        case Key::seed: {
            int n = 0;
            if (!parse_int(v, n))
                return fail("--seed: '" + v + "' is not a number");
            o.seed = std::uint64_t(n);
            seed_given = true;
            break;
        }
        case Key::jobs:
            if (!parse_int(v, o.jobs) || o.jobs < 1)
                return fail("--jobs: '" + v + "' is not a count from 1");
            break;
        case Key::shard: {
            const auto slash = v.find('/');
            if (slash == std::string::npos || !parse_int(v.substr(0, slash), o.shard) ||
                !parse_int(v.substr(slash + 1), o.shards) || o.shard < 1 || o.shard > o.shards)
                return fail("--shard: '" + v + "' is not K/N with 1 <= K <= N");
            break;
        }
        case Key::out: o.out_dir = v; break;
        case Key::scratch: o.scratch = v; break;
        case Key::allow: allow_file = v; break;
        case Key::quorvex: o.quorvex = v; break;
        case Key::clean_end:
            if ((v != "success" && v != "failure") || !parse_run_end(v, o.clean_end))
                return fail("--clean-end: '" + v + "' is not success or failure");
            break;
        case Key::wall:
            if (!parse_int(v, o.wall_seconds) || o.wall_seconds < 1)
                return fail("--wall: '" + v + "' is not a count of seconds from 1");
            break;
        case Key::progress_every:
            if (!parse_int(v, o.progress_every_s))
                return fail("--progress-every: '" + v + "' is not a count of seconds");
            break;
        }
    }
    if (o.folder.empty())
        return fail("give the bench folder" + hint);
    // A merge plans each shard's runs from its manifest, which names the
    // variants' clean runs nowhere.
    if (o.folders && o.shards > 1)
        return fail("--folders runs whole campaigns only, not --shard");
    if ((o.sample || seed_given) && !o.pairs)
        return fail(std::string(o.sample ? "--sample" : "--seed") + " draws pairs: give --pairs W too");
    // The pairs are planned from the runs of the first faults, all of them.
    if (o.pairs && (o.shards > 1 || o.resume))
        return fail(std::string("--pairs: a campaign of pairs runs whole, not with ") +
                    (o.resume ? "--resume" : "--shard"));
    // Each run works in a folder of its own: the paths it is given must hold there.
    std::error_code ec;
    o.folder = fs::absolute(o.folder, ec).string();
    o.out_dir = fs::absolute(o.out_dir, ec).string();
    if (!o.scratch.empty())
        o.scratch = fs::absolute(o.scratch, ec).string();
    std::set<std::string> allowed;
    if (!allow_file.empty()) {
        std::ifstream in(allow_file);
        if (!in)
            return fail("cannot read the allow-list " + allow_file);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#')
                allowed.insert(line);
    }
    o.keep_every_row = all;
    CampaignResults results;
    Manifest manifest;
    switch (run_campaign(o, results, manifest, std::cerr)) {
    case CampaignEnd::done: break;
    case CampaignEnd::failed: return usage_exit;
    case CampaignEnd::stopped:
        // Ended as the signal would have ended it, for whoever waits.
        std::signal(stop_signal_seen(), SIG_DFL);
        std::raise(stop_signal_seen());
        return usage_exit;
    }
    if (std::string error; !write_outputs(o.out_dir, results, manifest, error))
        return fail(error);
    // Of a campaign of pairs, only the rows the table shows were kept.
    const std::vector<Row>& rows = results.rows;
    print_table(std::cout, rows, all);
    print_summary(std::cout, results.tally);
    for (const Row& r : rows)
        if (r.verdict == Verdict::bad && allowed.count(r.cell()))
            std::cout << "allowed: " << r.cell() << "\n";
    // A shard's bad runs are a result, in its rows, which the merge's status
    // gives: a shard that judged all its runs has done its work, and a job
    // scheduler must see it complete rather than failed.
    if (o.shards > 1)
        return 0;
    return verdict_exit(rows, allowed);
}
