#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel {

// Text made safe for HTML and XML: controls and bytes that are not valid
// UTF-8 shown as \xNN, then & < > " ' as entities.
std::string escapeMarkup(std::string_view text);

// A line of a chart: (x, y) points in the order they are drawn.
struct Series {
    std::string name;
    std::vector<std::pair<double, double>> points;
    bool dashed = false;  // a line to compare with, such as a baseline's
};

struct LineChart {
    std::string title;  // over the plot, with the unit of y
    std::string xLabel;
    std::vector<Series> series;
};

// An axis that always holds 0 and the given range, cut into a few round steps
// (1, 2, 2.5 or 5 times a power of ten); the ticks run from lo to hi.
struct Axis {
    double lo = 0, hi = 1;
    std::vector<double> ticks;
};
Axis niceAxis(double lo, double hi);

// The chart as an inline <svg> element (no namespace declaration: it lives in
// an HTML page), with its title, labelled axes and a legend; "no data" in
// place of the plot when no series has a point.
std::string svgLineChart(const LineChart& chart);

}  // namespace kel
