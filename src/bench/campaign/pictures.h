// The campaign drawn: an SVG grid (commands of the action along the top, in
// order, wrapped onto further lines so that the grid is a page wide; over
// them the bands of the steps the utility was in, each labelled with its
// number; fault kinds down the side; one grid for each policy, with a key of
// its steps and each step's tally under it; each cell coloured by its
// verdict and titled with its run and verdict in words, a bad cell linking
// to its reproducer), with a legend and the counts; in a campaign of pairs,
// after each policy's grid, one for each kind of first fault: its commands
// along the top, the second fault's kinds down the side, each cell the
// runs of that second fault at every command after the first, coloured by
// the worst of them and titled with their tally; and an HTML page
// showing the grid above the table of the runs that were not good.
//
//   grid_svg(rows, tally)   the SVG document: `tally` counts every row of
//                     the campaign, of which `rows` need hold only those not
//                     good, the first of each pair's cell and every other
//                     (bench/campaign/ordered_csv.h)
//   page_html(rows, tally)  the HTML page, the SVG inline (scaled down to a
//                     narrower window)
//   grid_svg(rows), page_html(rows)   the same of rows that are all of them
#pragma once

#include <string>
#include <vector>

#include "bench/campaign/results.h"

namespace bench::campaign {

std::string grid_svg(const std::vector<Row>& rows, const Tally& tally);
std::string page_html(const std::vector<Row>& rows, const Tally& tally);
std::string grid_svg(const std::vector<Row>& rows);
std::string page_html(const std::vector<Row>& rows);

// "&", "<", ">", quotes as XML entities.
std::string xml_escaped(const std::string& text);

}  // namespace bench::campaign
