/*
 * Turns campaign rows into CSV text and back, puts them in campaign order, and prints them as a
 * table and a summary. write_csv and read_csv share one header and one column order, so the field
 * array of the first and the indexes of the second must change together. Reading undoes through
 * split what quoted did on writing. Sorting ranks policies and fault kinds by number, not by
 * spelling. No state is kept between calls.
 */
#include "bench/campaign/results.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>
#include <tuple>

#include "bench/campaign/fault_kinds.h"
#include "bench/campaign/prompts.h"
#include "bench/drive/notation.h"
#include "bench/output_file.h"

namespace bench::campaign {

namespace {

// read_csv skips a record only if it equals this text exactly. After a change here, the header of
// a CSV written before would be parsed as a row.
const char header[] = "action,policy,k,command,step,fault,notation,end,verdict,detail,folder";

// A field with a comma, quote or line break is wrapped in quotes and its own quotes are doubled: a
// "b", c becomes "a ""b"", c".
std::string quoted(const std::string& field)
{
    if (field.find_first_of(",\"\n\r") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// One record's fields; false when a quote is left open at the end of `line`
// (the caller then joins the next line).
bool split(const std::string& line, std::vector<std::string>& fields)
{
    // Starting with one empty field keeps fields.back() valid and drops what a shorter attempt at
    // the same record left behind.
    fields.assign(1, "");
    bool in_quotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_quotes) {
            // Two quotes in a row inside a quoted field stand for one; skipping the second keeps
            // it from closing the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"')
                in_quotes = false;
            else
                fields.back() += c;
        } else if (c == '"')
            in_quotes = true;
        else if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return !in_quotes;
}

// Rank for sorting: the clean run's -1 comes before every kind, and a name not in the list comes
// after them all.
int kind_order(const std::string& name)
{
    if (name == "none")
        return -1;
    const auto kinds = fault_kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (name == kinds[i].name)
            return int(i);
    return int(kinds.size());
}

int policy_order(const std::string& name)
{
    const std::optional<Policy> p = parse_policy(name);
    // An unknown policy sorts last as long as the Policy values stay below 99.
    return p ? int(*p) : 99;
}

}  // namespace

std::string Row::cell() const { return action + " " + policy + " " + std::to_string(k) + " " + fault; }

bool write_csv(const std::string& path, const std::vector<Row>& rows, std::string& error)
{
    std::string text = std::string(header) + "\n";
    for (const Row& r : rows) {
        const std::string fields[] = {r.action, r.policy,   std::to_string(r.k),      r.command,
                                      r.step,   r.fault,    r.notation,               r.end,
                                      verdict_name(r.verdict), r.detail, r.folder};
        for (std::size_t i = 0; i < std::size(fields); ++i)
            text += (i ? "," : "") + quoted(fields[i]);
        text += "\n";
    }
    return write_whole_file(path, text, error);
}

// Rows are appended and the vector is not cleared, so several files can be read into one. On
// failure the rows before the bad record stay in it.
bool read_csv(const std::string& path, std::vector<Row>& rows, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::vector<std::string> f;
        std::string record = line;
        // A line break inside quotes splits a record over several lines. getline drops the break,
        // so it is put back, and the longer record is split again from its start.
        while (!split(record, f)) {
            if (!std::getline(in, line)) {
                error = path + ": line " + std::to_string(number) + ": a quote left open";
                return false;
            }
            ++number;
            record += "\n" + line;
        }
        if (record == header || record.empty())
            continue;
        Row r;
        std::uint32_t k = 0;
        // The limit on k is that of int, so the cast to Row::k below cannot overflow.
        if (f.size() != 11 || !parse_verdict(f[8], r.verdict) ||
            !parse_decimal(f[2], std::numeric_limits<int>::max(), k)) {
            error = path + ": line " + std::to_string(number) + ": not a campaign row";
            return false;
        }
        r.action = f[0];
        r.policy = f[1];
        r.k = int(k);
        r.command = f[3];
        r.step = f[4];
        r.fault = f[5];
        r.notation = f[6];
        r.end = f[7];
        r.detail = f[9];
        r.folder = f[10];
        rows.push_back(std::move(r));
    }
    return true;
}

void sort_rows(std::vector<Row>& rows)
{
    // k compares as a number, so 2 comes before 10, and rows with equal keys keep their input
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tuple(a.action, policy_order(a.policy), a.k, kind_order(a.fault)) <
               std::tuple(b.action, policy_order(b.policy), b.k, kind_order(b.fault));
    });
}

void print_table(std::ostream& out, const std::vector<Row>& rows, bool all)
{
    out << std::left << std::setw(10) << "policy" << std::setw(6) << "k" << std::setw(24) << "command"
        << std::setw(20) << "fault" << std::setw(12) << "ended" << "verdict\n";
    for (const Row& r : rows) {
        if (!all && r.verdict == Verdict::good)
            continue;
        out << std::setw(10) << r.policy << std::setw(6) << r.k << std::setw(24) << r.command << std::setw(20)
            << r.fault << std::setw(12) << r.end << verdict_name(r.verdict);
        if (!r.detail.empty())
            out << ": " << r.detail;
        out << "\n";
    }
}

void print_summary(std::ostream& out, const std::vector<Row>& rows)
{
    std::map<Verdict, int> counts;
    for (const Row& r : rows)
        ++counts[r.verdict];
    out << rows.size() << " runs:";
    const char* sep = " ";
    for (Verdict v : all_verdicts) {
        // Indexing the map creates a zero for a verdict that no row had, so it is still printed.
        out << sep << counts[v] << " " << verdict_name(v);
        sep = ", ";
    }
    out << "\n";
}

}  // namespace bench::campaign
