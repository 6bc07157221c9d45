/*
 * Turns campaign rows into SVG and HTML text. Rows are first grouped into one Grid for each policy
 * and action, the grids are stacked down the page by a running y offset, and the HTML page takes
 * the finished SVG and adds a table under it. Grid cells point into the caller's vector, so the
 * rows must not move or change until the string is built. Text from a row is escaped on its way
 * into the markup.
 */
#include "bench/campaign/pictures.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "bench/campaign/fault_kinds.h"

namespace bench::campaign {

namespace {

constexpr int cell_w = 12, cell_h = 14;
constexpr int left = 130;   // room for the fault kinds' names
constexpr int top = 150;    // room for the steps and the commands' names

const char* colour(Verdict v)
{
    switch (v) {
    case Verdict::good: return "#4caf50";
    case Verdict::bad: return "#d32f2f";
    case Verdict::accepted_operator: return "#ffb300";
    case Verdict::accepted_corrupt: return "#8d6e63";
    case Verdict::unanswered: return "#9e9e9e";
    }
    return "#ffffff";
}

struct Grid {
    std::string policy;
    std::string action;
    // Ordered by k, which gives the columns their order whatever the order of the rows.
    std::map<int, std::pair<std::string, std::string>> commands;  // k -> name, step
    std::map<std::pair<int, std::string>, const Row*> cells;      // (k, kind) -> row
};

std::vector<Grid> grids(const std::vector<Row>& rows)
{
    std::vector<Grid> out;
    for (const Row& r : rows) {
        auto g = std::find_if(out.begin(), out.end(),
                              [&](const Grid& x) { return x.policy == r.policy && x.action == r.action; });
        if (g == out.end()) {
            out.push_back({r.policy, r.action, {}, {}});
            // The search left g at the old end, which push_back() makes invalid, so it is taken
            // anew from the vector.
            g = std::prev(out.end());
        }
        // The grid is made before this test, so a pair with nothing but rows of k 0 still gets a
        // heading, with no columns under it.
        if (r.k == 0)
            continue;
        // A later row with the same k replaces the name and step, and one with the same k and
        // fault replaces the cell.
        g->commands[r.k] = {r.command, r.step};
        g->cells[{r.k, r.fault}] = &r;
    }
    return out;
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

std::string grid_svg(const std::vector<Row>& rows)
{
    std::map<Verdict, int> counts;
    for (const Row& r : rows)
        ++counts[r.verdict];
    const std::vector<Grid> gs = grids(rows);
    const auto kinds = fault_kinds();
    int widest = 0;
    for (const Grid& g : gs)
        widest = std::max(widest, int(g.commands.size()));
    // With 10 fault kinds a grid takes 150 + 140 + 40 = 330 units, the 40 being space below the
    // cells.
    const int grid_h = top + int(kinds.size()) * cell_h + 40;
    const int width = std::max(left + widest * cell_w + 20, 760);
    // The 60 is the legend's share and must agree with the starting y0 below.
    const int height = 60 + int(gs.size()) * grid_h + 30;

    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" << width
      << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << " " << height
      << "\" font-family=\"sans-serif\" font-size=\"10\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // The legend with the counts.
    s << "<g class=\"legend\">\n<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">quorvex-campaign: "
      << rows.size() << " runs</text>\n";
    int x = 10;
    for (Verdict v : all_verdicts) {
        const std::string label = std::string(verdict_name(v)) + " " + std::to_string(counts[v]);
        s << "<rect x=\"" << x << "\" y=\"32\" width=\"12\" height=\"12\" fill=\"" << colour(v) << "\"/>"
          << "<text x=\"" << x + 16 << "\" y=\"42\">" << xml_escaped(label) << "</text>\n";
        x += 24 + int(label.size()) * 6;
    }
    s << "</g>\n";
    int y0 = 60;
    for (const Grid& g : gs) {
        s << "<g class=\"grid\" data-policy=\"" << xml_escaped(g.policy) << "\">\n"
          << "<text x=\"10\" y=\"" << y0 + 14 << "\" font-size=\"12\" font-weight=\"bold\">" << xml_escaped(g.action)
          << " with the " << xml_escaped(g.policy) << " operator</text>\n";
        // Steps: a band over the commands that ran in it, alternately shaded.
        int column = 0, band = 0;
        std::string step;
        int band_from = 0;
        std::map<int, int> column_of;
        // Draws the band over the columns from band_from up to but not including upto, titled with
        // step as it stands, so it has to be called before step and band_from change. The first
        // call has no columns behind it and returns without using up a shade.
        auto close_band = [&](int upto) {
            if (upto <= band_from)
                return;
            const int bx = left + band_from * cell_w;
            s << "<rect x=\"" << bx << "\" y=\"" << y0 + 22 << "\" width=\"" << (upto - band_from) * cell_w
              << "\" height=\"16\" fill=\"" << (band % 2 ? "#e3f2fd" : "#bbdefb") << "\"><title>" << xml_escaped(step)
              << "</title></rect>\n";
            // Three columns are 36 units wide and go without a label; four are 48 and get the
            // first 9 characters. The full name stays in the title.
            if ((upto - band_from) * cell_w > 40)
                s << "<text x=\"" << bx + 2 << "\" y=\"" << y0 + 34 << "\" font-size=\"8\">"
                  << xml_escaped(step.substr(0, std::size_t((upto - band_from) * cell_w / 5))) << "</text>\n";
            ++band;
        };
        for (const auto& [k, named] : g.commands) {
            // A step that returns later opens a band of its own: steps A, A, B, A give three
            // bands.
            if (column == 0 || named.second != step) {
                close_band(column);
                step = named.second;
                band_from = column;
            }
            // Columns are packed, so commands 1, 5 and 9 stand in columns 0, 1 and 2.
            column_of[k] = column;
            const int cx = left + column * cell_w + cell_w / 2;
            s << "<text transform=\"translate(" << cx + 3 << "," << y0 + top - 4 << ") rotate(-90)\" font-size=\"8\">"
              << k << " " << xml_escaped(named.first) << "</text>\n";
            ++column;
        }
        close_band(column);
        // Each kind gets a line even when no row has it. A row whose fault matches no kind's name
        // is not drawn.
        for (std::size_t f = 0; f < kinds.size(); ++f) {
            const int cy = y0 + top + int(f) * cell_h;
            s << "<text x=\"" << left - 4 << "\" y=\"" << cy + cell_h - 3 << "\" text-anchor=\"end\">"
              << xml_escaped(kinds[f].name) << "</text>\n";
            for (const auto& [k, col] : column_of) {
                const auto it = g.cells.find({k, kinds[f].name});
                if (it == g.cells.end())
                    continue;
                const Row& r = *it->second;
                const std::string rect = "<rect class=\"cell\" x=\"" + std::to_string(left + col * cell_w) +
                                         "\" y=\"" + std::to_string(cy) + "\" width=\"" + std::to_string(cell_w - 1) +
                                         "\" height=\"" + std::to_string(cell_h - 1) + "\" fill=\"" +
                                         colour(r.verdict) + "\"><title>" +
                                         xml_escaped(std::to_string(k) + " " + r.command + ", " + r.fault + ": " +
                                                     r.end + ", " + verdict_name(r.verdict) +
                                                     (r.detail.empty() ? "" : ": " + r.detail)) +
                                         "</title></rect>";
                // The folder's presence decides the link, not the verdict. SVG 1.1 readers follow
                // xlink:href and SVG 2 ones the plain href.
                if (!r.folder.empty())
                    s << "<a xlink:href=\"" << xml_escaped(r.folder) << "/\" href=\"" << xml_escaped(r.folder)
                      << "/\">" << rect << "</a>\n";
                else
                    s << rect << "\n";
            }
        }
        s << "</g>\n";
        y0 += grid_h;
    }
    s << "</svg>\n";
    return s.str();
}

std::string page_html(const std::vector<Row>& rows)
{
    std::string svg = grid_svg(rows);
    // An XML declaration may stand only at the start of a document, so what comes before the svg
    // element is cut off.
    svg.erase(0, svg.find("<svg"));
    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<title>quorvex-campaign</title>\n<style>\n"
      << "body { font-family: sans-serif; margin: 1em; }\n"
      << "table { border-collapse: collapse; font-size: 12px; }\n"
      << "td, th { border: 1px solid #ccc; padding: 2px 6px; text-align: left; }\n"
      << "tr.bad td { background: #ffebee; }\n</style>\n</head>\n<body>\n"
      << "<h1>quorvex-campaign</h1>\n<div class=\"grid\">\n" << svg << "</div>\n"
      << "<h2>Runs not judged good</h2>\n<table>\n"
      << "<tr><th>policy</th><th>k</th><th>command</th><th>step</th><th>fault</th><th>ended</th><th>verdict</th>"
         "<th>detail</th><th>reproducer</th></tr>\n";
    for (const Row& r : rows) {
        if (r.verdict == Verdict::good)
            continue;
        h << "<tr" << (r.verdict == Verdict::bad ? " class=\"bad\"" : "") << "><td>" << xml_escaped(r.policy)
          << "</td><td>" << r.k << "</td><td>" << xml_escaped(r.command) << "</td><td>" << xml_escaped(r.step)
          << "</td><td>" << xml_escaped(r.fault) << "</td><td>" << xml_escaped(r.end) << "</td><td>"
          << xml_escaped(verdict_name(r.verdict)) << "</td><td>" << xml_escaped(r.detail) << "</td><td>";
        if (!r.folder.empty())
            h << "<a href=\"" << xml_escaped(r.folder) << "/\">" << xml_escaped(r.folder) << "</a>";
        h << "</td></tr>\n";
    }
    h << "</table>\n</body>\n</html>\n";
    return h.str();
}

}  // namespace bench::campaign
