// The campaign drawn: an SVG grid (commands of the action along the top, in
// order and grouped by the step the utility was in; fault kinds down the
// side; one grid for each policy; each cell coloured by its verdict, a bad
// cell linking to its reproducer), with a legend and the counts; and an HTML
// page showing the grid above the table of the runs that were not good.
//
//   grid_svg(rows)    the SVG document
//   page_html(rows)   the HTML page, the SVG inline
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
