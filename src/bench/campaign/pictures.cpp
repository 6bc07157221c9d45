#include "bench/campaign/pictures.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

#include "bench/campaign/fault_kinds.h"
#include "bench/campaign/run_end.h"

namespace bench::campaign {

namespace {

// Every size in SVG user units (CSS pixels at scale 1).  The page is as wide
// as a printed A4 page at 96 per inch less its margins: the commands of a
// long action wrap onto further lines of the grid rather than run off it.
constexpr int page_width = 760;
constexpr int cell_w = 12, cell_h = 14;
constexpr int left = 130;                 // room for the fault kinds' names
constexpr int band_h = 16;                // a line's step bands
constexpr int names_h = 136;              // the commands' names, upright above their columns
constexpr int columns_per_line = (page_width - left - 10) / cell_w;
constexpr int key_line_h = 13;            // a line of the steps' key
constexpr double label_char_w = 5.0;      // a character of the 8-unit labels, at most

const char* colour(Verdict v)
{
    switch (v) {
    case Verdict::good: return "#4caf50";
    case Verdict::bad: return "#d32f2f";
    case Verdict::accepted_operator: return "#ffb300";
    case Verdict::accepted_corrupt: return "#8d6e63";
    case Verdict::accepted_identical: return "#6d4c41";
    case Verdict::unanswered: return "#9e9e9e";
    }
    return "#ffffff";
}

struct Column {
    int k;
    std::string command;
    int step;  // its index in Grid::steps
};

// A step: the commands the utility gave one after another while its last
// line of output was the same, with the verdicts of their runs.
struct Step {
    std::string text;
    int first_k = 0, last_k = 0;
    std::map<Verdict, int> tally;
};

// A grid of one fault a run, or, in a campaign of pairs, of the second
// faults after one kind of first fault: a column for each command k of the
// first, a line for each kind of the second, each cell the runs of every k2
// after that k, shown by the worst of them with the tally of all.
struct Grid {
    std::string policy;
    std::string action;
    std::string first_fault;  // empty: the grid of single faults
    std::vector<Column> columns;                              // in k order
    std::vector<Step> steps;
    std::map<std::pair<int, std::string>, const Row*> cells;  // (k, kind) -> row (the worst of a pair's)
    std::map<std::pair<int, std::string>, std::map<Verdict, int>> tallies;  // of the pairs' cells
};

// The verdicts from the worst: what a cell of many runs shows.
int badness(Verdict v)
{
    switch (v) {
    case Verdict::bad: return 5;
    case Verdict::unanswered: return 4;
    case Verdict::accepted_operator: return 3;
    case Verdict::accepted_corrupt: return 2;
    case Verdict::accepted_identical: return 1;
    case Verdict::good: return 0;
    }
    return 0;
}

// A pair's cell shows the worst of its runs, the first of them where several
// are as bad: `rows` holds, of a cell's runs, each not good and the first.
std::vector<Grid> grids(const std::vector<Row>& rows, const Tally& tally)
{
    std::vector<Grid> out;
    std::vector<std::map<int, std::pair<std::string, std::string>>> commands;  // k -> name, step
    for (const Row& r : rows) {
        if (!r.variant.empty())
            continue;
        const std::string first = r.k2 ? r.fault : "";
        auto g = std::find_if(out.begin(), out.end(), [&](const Grid& x) {
            return x.policy == r.policy && x.action == r.action && x.first_fault == first;
        });
        if (g == out.end()) {
            out.push_back({r.policy, r.action, first, {}, {}, {}, {}});
            commands.emplace_back();
            g = std::prev(out.end());
        }
        if (r.k == 0)
            continue;
        commands[std::size_t(g - out.begin())][r.k] = {r.command, r.step};
        const std::pair<int, std::string> key{r.k, r.k2 ? r.fault2 : r.fault};
        const Row*& shown = g->cells[key];
        if (!shown || badness(r.verdict) > badness(shown->verdict))
            shown = &r;
    }
    for (const auto& [cell, verdicts] : tally.pairs) {
        const auto& [action, policy, first, k, second] = cell;
        for (Grid& g : out)
            if (g.action == action && g.policy == policy && g.first_fault == first)
                g.tallies[{k, second}] = verdicts;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        Grid& g = out[i];
        std::map<int, std::size_t> step_of;  // k -> its step
        for (const auto& [k, named] : commands[i]) {
            if (g.steps.empty() || g.steps.back().text != named.second)
                g.steps.push_back({named.second, k, k, {}});
            g.steps.back().last_k = k;
            step_of[k] = g.steps.size() - 1;
            g.columns.push_back({k, named.first, int(g.steps.size()) - 1});
        }
        for (const auto& [key, row] : g.cells)
            if (g.first_fault.empty())
                ++g.steps[step_of.at(key.first)].tally[row->verdict];
        for (const auto& [key, verdicts] : g.tallies)
            for (const auto& [verdict, n] : verdicts)
                g.steps[step_of.at(key.first)].tally[verdict] += n;
    }
    return out;
}

// "12 runs: 10 good, 2 bad": the verdicts that occur, in the legend's order.
std::string tally_text(const std::map<Verdict, int>& tally)
{
    int runs = 0;
    std::string counts;
    for (Verdict v : all_verdicts) {
        const auto it = tally.find(v);
        if (it == tally.end() || it->second == 0)
            continue;
        runs += it->second;
        counts += (counts.empty() ? "" : ", ") + std::to_string(it->second) + " " + verdict_name(v);
    }
    return std::to_string(runs) + (runs == 1 ? " run" : " runs") + (counts.empty() ? "" : ": " + counts);
}

std::string end_in_words(const std::string& words)
{
    RunEnd end = RunEnd::not_started;
    if (!parse_run_end(words, end))
        return "ended: " + words;
    switch (end) {
    case RunEnd::success: return "ended as a success";
    case RunEnd::failure: return "ended in a failure";
    case RunEnd::unanswered: return "stopped at a question the operator's table does not know";
    case RunEnd::time_limit: return "ran into the bench's time limit";
    case RunEnd::wall_bound: return "ran past its wall bound";
    case RunEnd::bench_stop: return "was stopped by the bench";
    case RunEnd::crashed: return "its process crashed";
    case RunEnd::not_started: break;
    }
    return "ended: " + words;
}

// As much of `text` as `width` units hold at the labels' size.
std::string fitted(const std::string& text, int width)
{
    const auto room = std::size_t(std::max(0.0, width / label_char_w));
    if (text.size() <= room)
        return text;
    return room < 4 ? "" : text.substr(0, room - 3) + "...";
}

int lines_of(const Grid& g) { return std::max(1, int((g.columns.size() + columns_per_line - 1) / columns_per_line)); }

int line_h() { return band_h + names_h + int(fault_kinds().size()) * cell_h + 12; }

int grid_h(const Grid& g) { return 24 + lines_of(g) * line_h() + 6 + int(g.steps.size()) * key_line_h + 16; }

// A cell of one run, or (with `pairs`, their tally) of the second faults
// of one kind after a first, shown by the worst of their runs.
void draw_cell(std::ostringstream& s, const Row& r, int x, int y, const std::map<Verdict, int>* pairs = nullptr)
{
    std::string title = r.action + " " + r.policy + (r.variant.empty() ? "" : ", in " + r.variant) +
                        (r.k == 0 ? ", the clean run"
                                  : ", command " + std::to_string(r.k) + " " + r.command + ", fault " + r.fault);
    if (pairs)
        title += ", then " + r.fault2 + " at each command after it: " + tally_text(*pairs) + "; the worst, at command " +
                 std::to_string(r.k2) + " " + r.command2;
    title += ": the run " + end_in_words(r.end) + "; judged " + verdict_name(r.verdict) +
             (r.detail.empty() ? "" : ": " + r.detail);
    const std::string rect = std::string("<rect class=\"") + (pairs ? "pair-cell" : "cell") + "\" x=\"" +
                             std::to_string(x) + "\" y=\"" + std::to_string(y) +
                             "\" width=\"" + std::to_string(cell_w - 1) + "\" height=\"" + std::to_string(cell_h - 1) +
                             "\" fill=\"" + colour(r.verdict) + "\"><title>" + xml_escaped(title) + "</title></rect>";
    if (!r.folder.empty())
        s << "<a xlink:href=\"" << xml_escaped(r.folder) << "/\" href=\"" << xml_escaped(r.folder) << "/\">" << rect
          << "</a>\n";
    else
        s << rect << "\n";
}

void draw_grid(std::ostringstream& s, const Grid& g, int y0)
{
    const auto kinds = fault_kinds();
    const bool pairs = !g.first_fault.empty();
    s << "<g class=\"" << (pairs ? "pairs-grid" : "grid") << "\" data-policy=\"" << xml_escaped(g.policy) << "\"";
    if (pairs)
        s << " data-first-fault=\"" << xml_escaped(g.first_fault) << "\"";
    s << ">\n<text x=\"10\" y=\"" << y0 + 14 << "\" font-size=\"12\" font-weight=\"bold\">" << xml_escaped(g.action)
      << " with the " << xml_escaped(g.policy) << " operator"
      << (pairs ? xml_escaped(", first fault " + g.first_fault + " at the command above, the second fault's kind down the side") : "")
      << "</text>\n";
    for (int line = 0; line < lines_of(g); ++line) {
        const int ly = y0 + 24 + line * line_h();
        const std::size_t from = std::size_t(line) * columns_per_line;
        const std::size_t to = std::min(g.columns.size(), from + columns_per_line);
        // The steps' bands over the columns of this line, each labelled with
        // its number in the key below, and its words where they fit.
        for (std::size_t c = from; c < to;) {
            const int step = g.columns[c].step;
            std::size_t end = c;
            while (end < to && g.columns[end].step == step)
                ++end;
            const int bx = left + int(c - from) * cell_w, bw = int(end - c) * cell_w;
            const Step& st = g.steps[std::size_t(step)];
            s << "<g class=\"step\"><rect x=\"" << bx << "\" y=\"" << ly << "\" width=\"" << bw << "\" height=\""
              << band_h << "\" fill=\"" << (step % 2 ? "#e3f2fd" : "#bbdefb") << "\"><title>"
              << xml_escaped("step " + std::to_string(step + 1) + ": " + st.text + " (" + tally_text(st.tally) + ")")
              << "</title></rect>";
            // The number alone where a few of the words would not fit beside it.
            const std::string number = std::to_string(step + 1);
            const std::string words = fitted(number + " " + st.text, bw - 3);
            const bool number_only = words.size() < number.size() + 8;
            // A number too long for a narrow band is set smaller rather than spill into the next.
            const bool small = number_only && double(number.size()) * label_char_w > bw - 2;
            s << "<text x=\"" << bx + 1 << "\" y=\"" << ly + 11 << "\" font-size=\"" << (small ? 6 : 8) << "\">"
              << xml_escaped(number_only ? number : words) << "</text></g>\n";
            c = end;
        }
        for (std::size_t c = from; c < to; ++c) {
            const int cx = left + int(c - from) * cell_w + cell_w / 2;
            s << "<text transform=\"translate(" << cx + 3 << "," << ly + band_h + names_h - 4
              << ") rotate(-90)\" font-size=\"8\">"
              << xml_escaped(fitted(std::to_string(g.columns[c].k) + " " + g.columns[c].command, names_h - 8))
              << "</text>\n";
        }
        for (std::size_t f = 0; f < kinds.size(); ++f) {
            const int cy = ly + band_h + names_h + int(f) * cell_h;
            s << "<text x=\"" << left - 4 << "\" y=\"" << cy + cell_h - 3 << "\" text-anchor=\"end\">"
              << xml_escaped(kinds[f].name) << "</text>\n";
            for (std::size_t c = from; c < to; ++c) {
                const auto it = g.cells.find({g.columns[c].k, kinds[f].name});
                if (it == g.cells.end())
                    continue;
                draw_cell(s, *it->second, left + int(c - from) * cell_w, cy,
                          pairs ? &g.tallies.at(it->first) : nullptr);
            }
        }
    }
    // The key: each step's number, the commands it spans, its tally, its words.
    int ky = y0 + 24 + lines_of(g) * line_h() + 6;
    s << "<g class=\"steps\" font-size=\"8\">\n";
    for (std::size_t i = 0; i < g.steps.size(); ++i) {
        const Step& st = g.steps[i];
        ky += key_line_h;
        const std::string span = st.first_k == st.last_k ? "k " + std::to_string(st.first_k)
                                                         : "k " + std::to_string(st.first_k) + "-" + std::to_string(st.last_k);
        const std::string head = std::to_string(i + 1) + ".  " + span + ":  " + tally_text(st.tally);
        s << "<text class=\"tally\" x=\"10\" y=\"" << ky << "\">" << xml_escaped(fitted(head, 330)) << "</text>"
          << "<text x=\"340\" y=\"" << ky << "\">" << xml_escaped(fitted(st.text, page_width - 340 - 10))
          << "</text>\n";
    }
    s << "</g>\n</g>\n";
}

// The runs over the folder's variants, for one policy: each variant a row
// (a row for each of its fault kinds when there are several), its clean run
// first, then its runs by command.
struct VariantGrid {
    std::string policy;
    std::string action;
    std::vector<std::pair<std::string, std::string>> lines;  // variant, fault kind ("none": the clean run only)
    std::vector<int> ks;                                     // 0 (the clean runs), then every k in order
    std::map<std::tuple<std::string, std::string, int>, const Row*> cells;  // (variant, kind, k)
    bool many_kinds = false;
};

constexpr int variant_left = 330;  // room for the variants' names
constexpr int variant_columns = (page_width - variant_left - 10) / cell_w;
constexpr int variant_names_h = 34;  // the commands' numbers, upright

std::vector<VariantGrid> variant_grids(const std::vector<Row>& rows)
{
    std::vector<VariantGrid> out;
    for (const Row& r : rows) {
        if (r.variant.empty())
            continue;
        auto g = std::find_if(out.begin(), out.end(),
                              [&](const VariantGrid& x) { return x.policy == r.policy && x.action == r.action; });
        if (g == out.end()) {
            out.push_back({r.policy, r.action, {}, {0}, {}, false});
            g = std::prev(out.end());
        }
        if (r.k != 0)
            g->ks.push_back(r.k);
        g->cells[{r.variant, r.k == 0 ? "none" : r.fault, r.k}] = &r;
    }
    for (VariantGrid& g : out) {
        std::sort(g.ks.begin(), g.ks.end());
        g.ks.erase(std::unique(g.ks.begin(), g.ks.end()), g.ks.end());
        std::set<std::string> kinds;
        for (const auto& [key, row] : g.cells)
            if (std::get<1>(key) != "none")
                kinds.insert(std::get<1>(key));
        g.many_kinds = kinds.size() > 1;
        // Rows in the order of the rows given (sorted by variant), kinds in their own order.
        for (const Row& r : rows) {
            if (r.variant.empty() || r.policy != g.policy || r.action != g.action || r.k != 0)
                continue;
            bool any = false;
            for (const FaultKind& kind : fault_kinds())
                if (std::any_of(g.ks.begin(), g.ks.end(), [&](int k) { return g.cells.count({r.variant, kind.name, k}); })) {
                    g.lines.push_back({r.variant, kind.name});
                    any = true;
                }
            if (!any)
                g.lines.push_back({r.variant, "none"});
        }
    }
    return out;
}

int variant_lines_of(const VariantGrid& g) { return int((g.ks.size() + variant_columns - 1) / variant_columns); }

int variant_grid_h(const VariantGrid& g)
{
    return 24 + variant_lines_of(g) * (variant_names_h + int(g.lines.size()) * cell_h + 12) + 10;
}

void draw_variant_grid(std::ostringstream& s, const VariantGrid& g, int y0)
{
    s << "<g class=\"variants\" data-policy=\"" << xml_escaped(g.policy) << "\">\n"
      << "<text x=\"10\" y=\"" << y0 + 14 << "\" font-size=\"12\" font-weight=\"bold\">" << xml_escaped(g.action)
      << " with the " << xml_escaped(g.policy) << " operator over the folder's variants</text>\n";
    const int line_height = variant_names_h + int(g.lines.size()) * cell_h + 12;
    for (int line = 0; line < variant_lines_of(g); ++line) {
        const int ly = y0 + 24 + line * line_height;
        const std::size_t from = std::size_t(line) * variant_columns;
        const std::size_t to = std::min(g.ks.size(), from + variant_columns);
        for (std::size_t c = from; c < to; ++c) {
            const int cx = variant_left + int(c - from) * cell_w + cell_w / 2;
            s << "<text transform=\"translate(" << cx + 3 << "," << ly + variant_names_h - 4
              << ") rotate(-90)\" font-size=\"8\">" << (g.ks[c] == 0 ? "clean" : std::to_string(g.ks[c])) << "</text>\n";
        }
        for (std::size_t l = 0; l < g.lines.size(); ++l) {
            const auto& [variant, kind] = g.lines[l];
            const int cy = ly + variant_names_h + int(l) * cell_h;
            const std::string label = g.many_kinds && kind != "none" ? variant + ": " + kind : variant;
            s << "<text x=\"" << variant_left - 4 << "\" y=\"" << cy + cell_h - 3 << "\" text-anchor=\"end\">"
              << xml_escaped(fitted(label, variant_left - 14)) << "</text>\n";
            for (std::size_t c = from; c < to; ++c) {
                const int k = g.ks[c];
                // The clean run shows on its variant's first row.
                const bool first_line = l == 0 || g.lines[l - 1].first != variant;
                const auto it = g.cells.find({variant, k == 0 ? "none" : kind, k});
                if (it != g.cells.end() && (k != 0 || first_line))
                    draw_cell(s, *it->second, variant_left + int(c - from) * cell_w, cy);
            }
        }
    }
    s << "</g>\n";
}

}  // namespace

// Works byte by byte. The cast to unsigned keeps bytes from 0x80 up, such as those of UTF-8 text,
// from counting as negative and turning into blanks. A newline becomes a blank too, so a detail of
// several lines ends up on one.
std::string xml_escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters have no place in XML 1.0 text.
            out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? ' ' : c;
        }
    }
    return out;
}

std::string grid_svg(const std::vector<Row>& rows) { return grid_svg(rows, tally_of(rows)); }

std::string grid_svg(const std::vector<Row>& rows, const Tally& tally)
{
    std::map<Verdict, int> counts = tally.verdicts;
    const std::vector<Grid> gs = grids(rows, tally);
    const std::vector<VariantGrid> vs = variant_grids(rows);
    int height = 60 + 10;
    for (const Grid& g : gs)
        height += grid_h(g);
    for (const VariantGrid& g : vs)
        height += variant_grid_h(g);

    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
      << page_width << "\" height=\"" << height << "\" viewBox=\"0 0 " << page_width << " " << height
      << "\" font-family=\"sans-serif\" font-size=\"10\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The legend with the counts.
    s << "<g class=\"legend\">\n<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">quorvex-campaign: "
      << tally.runs << " runs</text>\n";
    int x = 10, y = 32;
    for (Verdict v : all_verdicts) {
        const std::string label = std::string(verdict_name(v)) + " " + std::to_string(counts[v]);
        const int w = 24 + int(label.size()) * 6;
        if (x + w > page_width) {
            x = 10;
            y += 14;
        }
        s << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"12\" height=\"12\" fill=\"" << colour(v) << "\"/>"
          << "<text x=\"" << x + 16 << "\" y=\"" << y + 10 << "\">" << xml_escaped(label) << "</text>\n";
        x += w;
    }
    s << "</g>\n";
    int y0 = 60;
    for (const Grid& g : gs) {
        draw_grid(s, g, y0);
        y0 += grid_h(g);
    }
    for (const VariantGrid& g : vs) {
        draw_variant_grid(s, g, y0);
        y0 += variant_grid_h(g);
    }
    s << "</svg>\n";
    return s.str();
}

std::string page_html(const std::vector<Row>& rows) { return page_html(rows, tally_of(rows)); }

std::string page_html(const std::vector<Row>& rows, const Tally& tally)
{
    std::string svg = grid_svg(rows, tally);
    svg.erase(0, svg.find("<svg"));
    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>quorvex-campaign</title>\n<style>\n"
      << "body { font-family: sans-serif; margin: 1em; }\n"
      // The grid is drawn a page wide; a narrower window scales it down.
      << "div.grid svg { max-width: 100%; height: auto; }\n"
      << "table { border-collapse: collapse; font-size: 12px; max-width: 100%; }\n"
      << "td, th { border: 1px solid #ccc; padding: 2px 6px; text-align: left; overflow-wrap: anywhere; }\n"
      << "tr.bad td { background: #ffebee; }\n</style>\n</head>\n<body>\n"
      << "<h1>quorvex-campaign</h1>\n<div class=\"grid\">\n" << svg << "</div>\n"
      << "<h2>Runs not judged good</h2>\n<table>\n"
      << "<tr><th>policy</th><th>k</th><th>command</th><th>step</th><th>fault</th><th>folder</th><th>ended</th>"
         "<th>verdict</th>"
         "<th>detail</th><th>reproducer</th></tr>\n";
    for (const Row& r : rows) {
        if (r.verdict == Verdict::good)
            continue;
        h << "<tr" << (r.verdict == Verdict::bad ? " class=\"bad\"" : "") << "><td>" << xml_escaped(r.policy)
          << "</td><td>" << r.k << "</td><td>" << xml_escaped(r.command) << "</td><td>" << xml_escaped(r.step)
          << "</td><td>"
          << xml_escaped(r.k2 ? r.fault + "; then at " + std::to_string(r.k2) + " " + r.command2 + ": " + r.fault2 : r.fault)
          << "</td><td>" << xml_escaped(r.variant) << "</td><td>"
          << xml_escaped(r.end) << "</td><td>"
          << xml_escaped(verdict_name(r.verdict)) << "</td><td>" << xml_escaped(r.detail) << "</td><td>";
        if (!r.folder.empty())
            h << "<a href=\"" << xml_escaped(r.folder) << "/\">" << xml_escaped(r.folder) << "</a>";
        h << "</td></tr>\n";
    }
    h << "</table>\n</body>\n</html>\n";
    return h.str();
}

}  // namespace bench::campaign
