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
    // Indexes of the points that start a new stretch of the line, unjoined
    // to the one before: the times between had no samples. A stretch of one
    // point is a dot.
    std::vector<size_t> breaks;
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
    std::string note;  // a line under the title that says how to read the plot; empty: none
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
// place of the plot when no series has a point. Lines with the same points
// all along are one solid line, the legend naming them together ("= other");
// where lines only share a stretch, that stretch is dashed in turn, each in
// its own slot of the dash, so that none hides another, and the rest of each
// line is solid.
std::string svgLineChart(const LineChart& chart);

}  // namespace kel
