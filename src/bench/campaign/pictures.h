// The campaign drawn: an SVG grid (commands of the action along the top, in
// order, wrapped onto further lines so that the grid is a page wide; over
// them the bands of the steps the utility was in, each labelled with its
// number; fault kinds down the side; one grid for each policy, with a key of
// its steps and each step's tally under it; each cell coloured by its
// verdict and titled with its run and verdict in words, a bad cell linking
// to its reproducer), with a legend and the counts; and an HTML page
// showing the grid above the table of the runs that were not good.
//
//   grid_svg(rows)    the SVG document
//   page_html(rows)   the HTML page, the SVG inline (scaled down to a
//                     narrower window)
#pragma once

#include <string>
#include <vector>

#include "bench/campaign/results.h"

namespace bench::campaign {

std::string grid_svg(const std::vector<Row>& rows);
std::string page_html(const std::vector<Row>& rows);

// "&", "<", ">", quotes as XML entities.
std::string xml_escaped(const std::string& text);

}  // namespace bench::campaign
