// A campaign's results: one row a run, as the table, the CSV and the
// summary show them.
//
//   csv_text(rows)                     the table as CSV (RFC 4180 quoting):
//                                      the header, then a record a row; the
//                                      second fault's columns after the rest
//                                      where a row has one
//   csv_header(pairs)                  its first line, without its line feed
//   csv_record(row)                    one row's record, without its line feed
//   write_csv(path, rows, error)       csv_text written whole under a
//                                      temporary name
//   parse_csv(text, name, rows, error) a CSV as csv_text writes it, its rows
//                                      added to `rows`; refused whole (the
//                                      error names `name` and the line) when
//                                      any record is not a row this program
//                                      would write back the same
//   parse_csv_record(record, row)      one record, as strictly
//   read_csv(path, rows, error)        parse_csv of a file
//   row_before(a, b)                   a comes before b in sort_rows's order
//   sort_rows(rows)                    variant (the folder as given first),
//                                      policy, k, fault kind, then k2 and its
//                                      kind: the order of a whole campaign,
//                                      whatever its shards
//   print_table(out, rows, all)        k, command, fault, how the run ended,
//                                      verdict (every row, or those not good)
//   print_summary(out, tally)          runs and counts of each verdict
//   Tally t; t.add(row)                every row counted: its verdict, and a
//                                      pair's in its cell of the pictures
//   tally_of(rows)                     the same over rows at once
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/campaign/judge.h"

namespace bench::campaign {

struct Row {
    std::string action;  // G, V, U, C, R, S
    std::string policy;
    int k = 0;           // 0: the clean run
    std::string command;
    std::string step;
    std::string fault;   // the kind's name; "none" for the clean run
    std::string notation;
    std::string end;
    Verdict verdict = Verdict::good;
    std::string detail;
    std::string folder;  // the reproducer's folder under the output, for a bad run
    std::string variant;  // the folder's variant it ran on; empty: the folder as given
    // A second fault (a campaign of pairs), in the run of the first: its
    // command k2 of that run, named and with its step, the kind and its
    // notation.  k2 0: none.
    int k2 = 0;
    std::string command2 = {}, step2 = {}, fault2 = {}, notation2 = {};

    // "G careful 12 timeout", "G careful 12 timeout in MANUFACT.DL blank",
    // "G careful 12 timeout, 15 bus reset": how the allow-list names a cell.
    std::string cell() const;
};

std::string csv_text(const std::vector<Row>& rows);
std::string csv_header(bool pairs);
std::string csv_record(const Row& row, bool pairs = false);
bool write_csv(const std::string& path, const std::vector<Row>& rows, std::string& error);
bool parse_csv(const std::string& text, const std::string& name, std::vector<Row>& rows, std::string& error);
bool parse_csv_record(const std::string& record, Row& row, bool pairs = false);
bool read_csv(const std::string& path, std::vector<Row>& rows, std::string& error);
bool row_before(const Row& a, const Row& b);
void sort_rows(std::vector<Row>& rows);
void print_table(std::ostream& out, const std::vector<Row>& rows, bool all);

// What the outputs count of every row of a campaign, whose rows need not
// all be held.
struct Tally {
    std::size_t runs = 0;
    std::map<Verdict, int> verdicts;
    // A pair's cell of the pictures, over the folder as given: action,
    // policy, first fault, k, second fault.
    using PairCell = std::tuple<std::string, std::string, std::string, int, std::string>;
    std::map<PairCell, std::map<Verdict, int>> pairs;

    void add(const Row& row);
};

Tally tally_of(const std::vector<Row>& rows);
void print_summary(std::ostream& out, const Tally& tally);

}  // namespace bench::campaign
