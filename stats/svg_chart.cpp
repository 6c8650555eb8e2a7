/*
 * Builds a line chart as one string of SVG elements, appended back to front, since a later element
 * paints over an earlier one. svgLineChart scans the points and bands for their ranges, rounds
 * these with niceAxis, and maps values to pixels through two lambdas that the drawing steps share.
 * Before it draws the lines, sameAs folds equal ones into the first of them and segmentOwners
 * records which lines run along a segment. Both work with indexes into chart.series, so the order
 * of the series also decides colours, dash slots and the legend.
 */
#include "stats/svg_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "platform/format.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

// The chart's frame: the plot on the left, the legend on the right.
constexpr double kWidth = 560, kHeight = 300;
constexpr double kLeft = 60, kRight = 400, kTop = 36, kBottom = 260;
constexpr double kLegendX = 416;
// A series takes the colour at its index modulo 8, so a ninth one repeats the first. A line folded
// into an earlier one still uses up its index.
constexpr std::array<const char*, 8> kPalette = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                 "#9467bd", "#8c564b", "#17becf", "#7f7f7f"};
constexpr const char* kBandColour = "#f4c7c3";

// Short labels for ticks: 2.5, 400, 12k, 1.5M.
std::string tickLabel(double v) {
    // The size without the sign picks the unit, so -12000 reads -12k. Below 1e4 the number stays
    // whole: 2500, not 2.5k.
    const double magnitude = std::fabs(v);
    if (magnitude >= 1e6) return format("%gM", v / 1e6);
    if (magnitude >= 1e4) return format("%gk", v / 1e3);
    return format("%g", v);
}

// The smallest round step not below raw: 23 gives 25, and 60 gives 100. raw must be above 0
// because of the logarithm. For whole numbers a raw below 1 gives 1, and 2.5 is passed over, so
// that 2.3 gives 5; from a power of 10 upwards that multiple is whole (25, 250) and stays.
double niceStep(double raw, bool whole) {
    if (whole && raw < 1) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
        if (whole && m == 2.5 && power < 10) continue;
        if (raw <= m * power) return m * power;
    }
    return 10 * power;
}

using Point = std::pair<double, double>;

// A series drawn as a line (not dots, not a baseline's dashes).
bool drawnAsLine(const Series& s) { return !s.dashed && !s.dots; }

// For each series, the earlier one with the same points and stretches that it
// is drawn as, or itself.
std::vector<size_t> sameAs(const std::vector<Series>& series) {
    std::vector<size_t> same(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        same[i] = i;
        for (size_t j = 0; j < i && same[i] == i; ++j) {
            const Series& a = series[i];
            const Series& b = series[j];
            // Only a series that stands for itself can be matched, so the result is one step deep:
            // three equal lines give 0, 0, 0, not a chain. The breaks count too, since the same
            // points with another gap look different.
            if (same[j] == j && drawnAsLine(a) && drawnAsLine(b) && a.points == b.points && a.breaks == b.breaks) same[i] = j;
        }
    }
    return same;
}

// The stretches of a series: runs of points joined by its line.
std::vector<std::vector<Point>> stretches(const Series& s) {
    std::vector<std::vector<Point>> out;
    size_t next = 0;
    // breaks must ascend, as next only moves forward. Five points with breaks 2 and 3 give the
    // stretches 0-1, 2 and 3-4.
    for (size_t i = 0; i < s.points.size(); ++i) {
        while (next < s.breaks.size() && s.breaks[next] < i) ++next;
        if (out.empty() || (next < s.breaks.size() && s.breaks[next] == i)) out.emplace_back();
        out.back().push_back(s.points[i]);
    }
    return out;
}

using Segment = std::pair<Point, Point>;

// The series that draw each segment, in their order.
std::map<Segment, std::vector<size_t>> segmentOwners(const std::vector<Series>& series, const std::vector<size_t>& same) {
    std::map<Segment, std::vector<size_t>> owners;
    for (size_t i = 0; i < series.size(); ++i) {
        // Folded, dashed and dotted series are not entered here, so svgLineChart has to deal with
        // them before it reaches owners.at, which throws for an unknown segment.
        if (same[i] != i || !drawnAsLine(series[i])) continue;
        for (const std::vector<Point>& stretch : stretches(series[i])) {
            for (size_t k = 1; k < stretch.size(); ++k) {
                // The key is the exact pair of points in drawing order: two lines share a segment
                // only if both ends are equal and they run the same way.
                std::vector<size_t>& who = owners[{stretch[k - 1], stretch[k]}];
                // Series come in rising order, so checking the last entry is enough to list a line
                // once even if it passes the segment twice.
                if (who.empty() || who.back() != i) who.push_back(i);
            }
        }
    }
    return owners;
}

// Only content is escaped; anchor is written as it stands. y is the baseline of the text, not its
// top.
std::string text(double x, double y, const char* anchor, std::string_view content) {
    return format(R"(<text x="%.1f" y="%.1f" text-anchor="%s">)", x, y, anchor) + escapeMarkup(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* colour) {
    return format(R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s"/>)", x1, y1, x2, y2, colour) + "\n";
}

}  // namespace

std::string escapeMarkup(std::string_view text) {
    std::string printable;
    appendPrintable(printable, text);
    // Entities go to a second string in a single pass, so the & that starts one is not escaped
    // again.
    std::string out;
    out.reserve(printable.size());
    for (const char c : printable) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Example: -30 to 70 asks for a step of 25, which is round already, and the ends move out to -50
// and 75, giving six ticks.
Axis niceAxis(double lo, double hi, bool whole) {
    Axis axis;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    // An empty range would make the step 0 and have px and py divide by zero.
    if (hi == lo) hi = lo + 1;
    const double step = niceStep((hi - lo) / 4, whole);
    axis.lo = std::floor(lo / step) * step;
    axis.hi = std::ceil(hi / step) * step;
    // Rounded, because the division can land just under a whole number and a plain cast would lose
    // the last tick. Multiplying below also keeps errors from adding up as repeated addition
    // would.
    const auto steps = static_cast<int>(std::lround((axis.hi - axis.lo) / step));
    for (int i = 0; i <= steps; ++i) axis.ticks.push_back(axis.lo + i * step);
    return axis;
}

std::string svgLineChart(const LineChart& chart) {
    std::string out = format(R"(<svg viewBox="0 0 %g %g" width="%g" height="%g" font-family="sans-serif" )"
                             R"(font-size="12" role="img" aria-label=")",
                             kWidth, kHeight, kWidth, kHeight) +
                      escapeMarkup(chart.title) + "\">\n";
    out += text(kWidth / 2, 20, "middle", chart.title);
    if (!chart.note.empty()) {
        out += format(R"(<text x="%g" y="%g" font-size="11" fill="#555">)", kLeft + 6, kTop + 12) +
               escapeMarkup(chart.note) + "</text>\n";
    }

    // The axes hold 0 whatever the values, so the ranges start there.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // Set by points alone: a chart with bands or marks but no points still says "no data".
    bool any = false;
    for (const Series& s : chart.series) {
        for (const auto& [x, y] : s.points) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            any = true;
        }
    }
    for (const auto& [from, to] : chart.bands.spans) {
        minX = std::min(minX, from);
        maxX = std::max(maxX, to);
    }
    if (!any) {
        out += format(R"(<rect x="%g" y="%g" width="%g" height="%g" fill="none" stroke="#ccc"/>)", kLeft, kTop,
                      kRight - kLeft, kBottom - kTop) + "\n";
        out += text((kLeft + kRight) / 2, (kTop + kBottom) / 2, "middle", "no data");
        return out + "</svg>\n";
    }

    for (const auto& mark : chart.marks) maxX = std::max(maxX, mark.first);
    // An xTo of 0 changes nothing, since maxX starts at 0.
    maxX = std::max(maxX, chart.xTo);
    const Axis xAxis = niceAxis(minX, maxX, chart.wholeX);
    const Axis yAxis = niceAxis(minY, maxY, chart.wholeY);
    const auto px = [&](double x) { return kLeft + (x - xAxis.lo) / (xAxis.hi - xAxis.lo) * (kRight - kLeft); };
    // Flipped, as y grows downwards in SVG: on an axis from 0 to 100, the value 50 lands at 260 -
    // 0.5 * 224 = 148.
    const auto py = [&](double y) { return kBottom - (y - yAxis.lo) / (yAxis.hi - yAxis.lo) * (kBottom - kTop); };
    for (const double y : yAxis.ticks) {
        out += line(kLeft, py(y), kRight, py(y), "#e4e4e4");
        // The 4 pixels lower the baseline so that the label sits level with its grid line.
        out += text(kLeft - 6, py(y) + 4, "end", tickLabel(y));
    }
    for (const double x : xAxis.ticks) {
        out += line(px(x), kBottom, px(x), kBottom + 4, "#333");
        out += text(px(x), kBottom + 17, "middle", tickLabel(x));
    }
    // Drawn after the grid, whose lowest line would otherwise cover the x axis.
    out += line(kLeft, kTop, kLeft, kBottom, "#333");
    out += line(kLeft, kBottom, kRight, kBottom, "#333");
    out += text((kLeft + kRight) / 2, kHeight - 8, "middle", chart.xLabel);
    // Under the lines, at least a pixel wide so that a short one shows.
    for (const auto& [from, to] : chart.bands.spans) {
        out += format(R"(<rect class="band" x="%.1f" y="%g" width="%.1f" height="%g" fill="%s"/>)", px(from), kTop,
                      std::max(px(to) - px(from), 1.0), kBottom - kTop, kBandColour) + "\n";
    }

    for (const auto& [x, label] : chart.marks) {
        // The title element holds the full label, which browsers show on hovering.
        out += format(R"(<line x1="%.1f" y1="%g" x2="%.1f" y2="%g" stroke="#555" stroke-dasharray="4 3"><title>)", px(x),
                      kTop, px(x), kBottom) +
               escapeMarkup(label) + "</title></line>\n";
        // Only the part before the first colon fits beside the mark; without a colon, find gives
        // npos and substr keeps the whole label.
        out += text(px(x) + 3, kTop + 10, "start", label.substr(0, label.find(':')));
    }
    const std::vector<size_t> same = sameAs(chart.series);
    const std::map<Segment, std::vector<size_t>> owners = segmentOwners(chart.series, same);
    constexpr double kDash = 6;
    // dash is spliced into the open stroke attribute: it starts with the quote that closes the
    // colour and leaves its own last value open for the quote before points. An empty dash gives a
    // solid line. points must not be empty, because the final space after a pair is what becomes
    // the closing quote.
    const auto polyline = [&](const std::vector<Point>& points, const char* colour, const std::string& dash) {
        std::string line = R"(<polyline fill="none" stroke-width="1.5" stroke=")" + std::string(colour) + dash + R"(" points=")";
        for (const auto& [x, y] : points) line += format("%.1f,%.1f ", px(x), py(y));
        line.back() = '"';
        return line + "/>\n";
    };
    const auto dot = [&](const Point& p, double r, const char* colour) {
        return format(R"(<circle cx="%.1f" cy="%.1f" r="%g" fill="%s"/>)", px(p.first), py(p.second), r, colour) + "\n";
    };
    for (size_t i = 0; i < chart.series.size(); ++i) {
        const Series& s = chart.series[i];
        if (same[i] != i) continue;  // drawn as the line it equals
        const char* colour = kPalette[i % kPalette.size()];
        if (s.dots) {
            for (const Point& p : s.points) out += dot(p, 2.5, colour);
        }
        // Dots are drawn by now, so such a series gets an empty list and skips the loop.
        for (const std::vector<Point>& stretch : s.dots ? std::vector<std::vector<Point>>{} : stretches(s)) {
            // A polyline of one point would show nothing.
            if (stretch.size() == 1) {
                out += dot(stretch[0], 3, colour);
                continue;
            }
            // Has to come before the lookups below, as dashed series have no entries in owners.
            if (s.dashed) {
                out += polyline(stretch, colour, R"(" stroke-dasharray="6,4)");
                continue;
            }
            // Each run of segments that the same lines draw, as one polyline:
            // solid where this line is alone, in its slot of the dash where not.
            size_t from = 0;
            // from is the first point of the current run. With four points whose first segment is
            // this line's alone and whose other two are shared, k = 1 emits points 0-1 and k = 3
            // emits points 1-3.
            for (size_t k = 1; k < stretch.size(); ++k) {
                const std::vector<size_t>& who = owners.at({stretch[k - 1], stretch[k]});
                const bool last = k + 1 == stretch.size();
                if (!last && owners.at({stretch[k], stretch[k + 1]}) == who) continue;
                std::string dash;
                if (who.size() > 1) {
                    // With three owners the pattern is 6 on, 12 off, and the offsets 0, 6 and 12
                    // put the dashes side by side in a period of 18. This relies on the owners
                    // starting the run at the same point, which cutting where the set of owners
                    // changes is there to give.
                    const auto slot = static_cast<double>(std::find(who.begin(), who.end(), i) - who.begin());
                    dash = format(R"(" stroke-dasharray="%g,%g" stroke-dashoffset="%g)", kDash,
                                  kDash * static_cast<double>(who.size() - 1), kDash * slot);
                }
                out += polyline({stretch.begin() + static_cast<std::ptrdiff_t>(from),
                                 stretch.begin() + static_cast<std::ptrdiff_t>(k) + 1},
                                colour, dash);
                // The next run starts at the point where this one ended, so the line has no gap.
                from = k;
            }
        }
    }
    // The legend in the order of the lines, each followed by those equal to it.
    double legendY = kTop;
    // Uses the same index for the colour as the drawing loop; the two must stay in step.
    for (size_t i = 0; i < chart.series.size(); ++i) {
        if (same[i] != i) continue;
        const Series& s = chart.series[i];
        const char* colour = kPalette[i % kPalette.size()];
        if (s.dashed) {
            out += format(R"(<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="2" stroke-dasharray="4,2"/>)",
                          kLegendX, legendY + 6, kLegendX + 14, legendY + 6, colour) + "\n";
        } else {
            out += format(R"(<rect x="%g" y="%g" width="14" height="4" fill="%s"/>)", kLegendX, legendY + 4, colour) + "\n";
        }
        out += text(kLegendX + 20, legendY + 10, "start", s.name);
        legendY += 16;
        // Folded lines get no swatch, only their name under the line that stands for them.
        for (size_t k = i + 1; k < chart.series.size(); ++k) {
            if (same[k] != i) continue;
            out += text(kLegendX + 4, legendY + 10, "start", "= " + chart.series[k].name);
            legendY += 16;
        }
        legendY += 2;
    }
    if (!chart.bands.spans.empty()) {
        out += format(R"(<rect x="%g" y="%g" width="14" height="10" fill="%s"/>)", kLegendX, legendY + 1, kBandColour) + "\n";
        out += text(kLegendX + 20, legendY + 10, "start", chart.bands.name);
    }
    return out + "</svg>\n";
}

}  // namespace kel
