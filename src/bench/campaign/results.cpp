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

const char header[] = "action,policy,k,command,step,fault,notation,end,verdict,detail,folder,variant";
const char pairs_columns[] = ",k2,command2,step2,fault2,notation2";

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

std::string Row::cell() const
{
    return action + " " + policy + " " + std::to_string(k) + " " + fault +
           (k2 ? ", " + std::to_string(k2) + " " + fault2 : "") + (variant.empty() ? "" : " in " + variant);
}

std::string csv_record(const Row& r, bool pairs)
{
    std::vector<std::string> fields = {r.action, r.policy,   std::to_string(r.k),      r.command,
                                       r.step,   r.fault,    r.notation,               r.end,
                                       verdict_name(r.verdict), r.detail, r.folder, r.variant};
    if (pairs)
        fields.insert(fields.end(), {r.k2 ? std::to_string(r.k2) : "", r.command2, r.step2, r.fault2, r.notation2});
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i ? "," : "") + campaign::quoted(fields[i]);
    return text;
}

std::string csv_header(bool pairs) { return std::string(header) + (pairs ? pairs_columns : ""); }

std::string csv_text(const std::vector<Row>& rows)
{
    const bool pairs = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.k2 != 0; });
    std::string text = csv_header(pairs) + '\n';
    for (const Row& r : rows)
        text += csv_record(r, pairs) + "\n";
    return text;
}

bool write_csv(const std::string& path, const std::vector<Row>& rows, std::string& error)
{
    return write_whole_file(path, csv_text(rows), error);
}

bool parse_csv_record(const std::string& record, Row& r, bool pairs)
{
    std::vector<std::string> f;
    std::uint32_t k = 0, k2 = 0;
    if (!split(record, f) || f.size() != (pairs ? 17u : 12u) || !parse_verdict(f[8], r.verdict) ||
        !parse_decimal(f[2], std::numeric_limits<int>::max(), k))
        return false;
    if (pairs && !f[12].empty() && (!parse_decimal(f[12], std::numeric_limits<int>::max(), k2) || k2 <= k ||
                                    !find_fault_kind(f[15])))
        return false;
    r.k2 = int(k2);
    if (pairs) {
        r.command2 = f[13];
        r.step2 = f[14];
        r.fault2 = f[15];
        r.notation2 = f[16];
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
    r.variant = f[11];
    // A row of this program's: a cell it knows, written back as it was read.
    const bool cell = r.action.size() == 1 && std::string("GVUCRS").find(r.action[0]) != std::string::npos &&
                      parse_policy(r.policy) && (r.k == 0 ? r.fault == "none" : find_fault_kind(r.fault) != nullptr);
    return cell && csv_record(r, pairs) == record;
}

bool parse_csv(const std::string& text, const std::string& name, std::vector<Row>& rows, std::string& error)
{
    std::size_t from = 0;
    int number = 0;
    auto line_at = [&](std::size_t at, std::string& line) {
        const auto nl = text.find('\n', at);
        if (nl == std::string::npos)
            return std::string::npos;
        line = text.substr(at, nl - at);
        ++number;
        return nl + 1;
    };
    auto refuse = [&](const std::string& why) {
        error = name + ": line " + std::to_string(number) + ": " + why;
        return false;
    };
    std::string line;
    from = line_at(0, line);
    std::string pairs_header = header;
    pairs_header += pairs_columns;
    const bool pairs = line == pairs_header;
    if (from == std::string::npos || (line != header && !pairs)) {
        number = 1;
        return refuse("not a campaign CSV (its first line is not the header)");
    }
    std::vector<Row> got;
    while (from < text.size()) {
        const int first = number + 1;
        std::string record;
        std::vector<std::string> f;
        for (bool closed = false, first_line = true; !closed; first_line = false) {
            const std::size_t next = line_at(from, line);
            if (next == std::string::npos) {
                number = first;
                return refuse("cut short (no line feed at its end)");
            }
            record += (first_line ? "" : "\n") + line;
            from = next;
            closed = split(record, f);
            if (!closed && from == text.size()) {
                number = first;
                return refuse("a quote left open");
            }
        }
        Row r;
        if (!parse_csv_record(record, r, pairs)) {
            number = first;
            return refuse("not a campaign row");
        }
        got.push_back(std::move(r));
    }
    rows.insert(rows.end(), got.begin(), got.end());
    return true;
}

bool read_csv(const std::string& path, std::vector<Row>& rows, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_csv(text.str(), path, rows, error);
}

bool row_before(const Row& a, const Row& b)
{
    return std::tuple(a.action, a.variant, policy_order(a.policy), a.k, kind_order(a.fault), a.k2,
                      kind_order(a.fault2)) <
           std::tuple(b.action, b.variant, policy_order(b.policy), b.k, kind_order(b.fault), b.k2,
                      kind_order(b.fault2));
}

void sort_rows(std::vector<Row>& rows) { std::stable_sort(rows.begin(), rows.end(), row_before); }

void print_table(std::ostream& out, const std::vector<Row>& rows, bool all)
{
    out << std::left << std::setw(10) << "policy" << std::setw(6) << "k" << std::setw(24) << "command"
        << std::setw(20) << "fault" << std::setw(12) << "ended" << "verdict\n";
    for (const Row& r : rows) {
        if (!all && r.verdict == Verdict::good)
            continue;
        out << std::setw(10) << r.policy << std::setw(6) << r.k << std::setw(24) << r.command << std::setw(20)
            << (r.k2 ? r.fault + ", " + std::to_string(r.k2) + " " + r.fault2 : r.fault) << std::setw(12) << r.end
            << verdict_name(r.verdict);
        if (!r.variant.empty())
            out << " (in " << r.variant << ")";
        if (!r.detail.empty())
            out << ": " << r.detail;
        out << "\n";
    }
}

void Tally::add(const Row& row)
{
    ++runs;
    ++verdicts[row.verdict];
    if (row.k2 && row.variant.empty())
        ++pairs[{row.action, row.policy, row.fault, row.k, row.fault2}][row.verdict];
}

Tally tally_of(const std::vector<Row>& rows)
{
    Tally t;
    for (const Row& r : rows)
        t.add(r);
    return t;
}

void print_summary(std::ostream& out, const Tally& tally)
{
    std::map<Verdict, int> counts = tally.verdicts;
    out << tally.runs << " runs:";
    const char* sep = " ";
    for (Verdict v : all_verdicts) {
        out << sep << counts[v] << " " << verdict_name(v);
        sep = ", ";
    }
    out << "\n";
}

}  // namespace bench::campaign
