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
    bool dots = false;    // a dot for each point, unjoined: points in no order, such as a load curve's
};

// Spans of x shaded behind the lines, such as the episodes of an event, under
// one name in the legend.
struct Bands {
    std::string name;
    std::vector<std::pair<double, double>> spans;  // from, to
};

struct LineChart {
    std::string title;  // over the plot, with the unit of y
    std::string xLabel;
    std::vector<Series> series;
    Bands bands;
    // Moments marked across the plot, each a dashed line with its label: (x, label).
    std::vector<std::pair<double, std::string>> marks;
    bool wholeY = false, wholeX = false;  // counts: ticks at whole numbers only
    double xTo = 0;  // the x axis reaches at least this far, such as the end of the run
};

// An axis that always holds 0 and the given range, cut into a few round steps
// (1, 2, 2.5 or 5 times a power of ten, and never below 1 nor 2.5 for whole
// numbers); the ticks run from lo to hi.
struct Axis {
    double lo = 0, hi = 1;
    std::vector<double> ticks;
};
Axis niceAxis(double lo, double hi, bool whole = false);

// The chart as an inline <svg> element (no namespace declaration: it lives in
// an HTML page), with its title, labelled axes and a legend; "no data" in
// place of the plot when no series has a point. Lines that run over the same
// points are dashed in turn, each in its own slot of the dash, so that a line
// drawn over an equal one leaves it visible.
std::string svgLineChart(const LineChart& chart);

}  // namespace kel
