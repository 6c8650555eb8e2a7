#include "stats/svg_chart.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/format.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

// The chart's frame: the plot on the left, the legend on the right.
constexpr double kWidth = 560, kHeight = 300;
constexpr double kLeft = 60, kRight = 400, kTop = 36, kBottom = 260;
constexpr double kLegendX = 416;
constexpr std::array<const char*, 8> kPalette = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                 "#9467bd", "#8c564b", "#17becf", "#7f7f7f"};
constexpr const char* kBandColour = "#f4c7c3";

// Short labels for ticks: 2.5, 400, 12k, 1.5M.
std::string tickLabel(double v) {
    const double magnitude = std::fabs(v);
    if (magnitude >= 1e6) return format("%gM", v / 1e6);
    if (magnitude >= 1e4) return format("%gk", v / 1e3);
    return format("%g", v);
}

double niceStep(double raw, bool whole) {
    if (whole && raw < 1) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
        if (whole && m == 2.5 && power < 10) continue;
        if (raw <= m * power) return m * power;
    }
    return 10 * power;
}

// Which lines share a point with another line, and so are dashed in turn:
// for each line its slot (0, 1, ...) among those, or -1; and how many there are.
std::pair<std::vector<int>, int> sharedLines(const std::vector<Series>& series) {
    const auto drawnAsLine = [&](size_t i) { return !series[i].dashed && !series[i].dots && series[i].points.size() >= 2; };
    // Sorted, so that an hour's points a second are looked up, not scanned.
    std::vector<std::vector<std::pair<double, double>>> sorted(series.size());
    for (size_t i = 0; i < series.size(); ++i) {
        if (!drawnAsLine(i)) continue;
        sorted[i] = series[i].points;
        std::sort(sorted[i].begin(), sorted[i].end());
    }
    std::vector<int> slot(series.size(), -1);
    int shared = 0;
    for (size_t i = 0; i < series.size(); ++i) {
        if (!drawnAsLine(i)) continue;
        for (size_t j = 0; j < series.size() && slot[i] < 0; ++j) {
            if (j == i || !drawnAsLine(j)) continue;
            const bool meets = std::any_of(series[i].points.begin(), series[i].points.end(), [&](const auto& point) {
                return std::binary_search(sorted[j].begin(), sorted[j].end(), point);
            });
            if (meets) slot[i] = shared++;
        }
    }
    return {slot, shared};
}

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

Axis niceAxis(double lo, double hi, bool whole) {
    Axis axis;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi == lo) hi = lo + 1;
    const double step = niceStep((hi - lo) / 4, whole);
    axis.lo = std::floor(lo / step) * step;
    axis.hi = std::ceil(hi / step) * step;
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

    // The axes hold 0 whatever the values, so the ranges start there.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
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
    maxX = std::max(maxX, chart.xTo);
    const Axis xAxis = niceAxis(minX, maxX, chart.wholeX);
    const Axis yAxis = niceAxis(minY, maxY, chart.wholeY);
    const auto px = [&](double x) { return kLeft + (x - xAxis.lo) / (xAxis.hi - xAxis.lo) * (kRight - kLeft); };
    const auto py = [&](double y) { return kBottom - (y - yAxis.lo) / (yAxis.hi - yAxis.lo) * (kBottom - kTop); };
    for (const double y : yAxis.ticks) {
        out += line(kLeft, py(y), kRight, py(y), "#e4e4e4");
        out += text(kLeft - 6, py(y) + 4, "end", tickLabel(y));
    }
    for (const double x : xAxis.ticks) {
        out += line(px(x), kBottom, px(x), kBottom + 4, "#333");
        out += text(px(x), kBottom + 17, "middle", tickLabel(x));
    }
    out += line(kLeft, kTop, kLeft, kBottom, "#333");
    out += line(kLeft, kBottom, kRight, kBottom, "#333");
    out += text((kLeft + kRight) / 2, kHeight - 8, "middle", chart.xLabel);
    // Under the lines, at least a pixel wide so that a short one shows.
    for (const auto& [from, to] : chart.bands.spans) {
        out += format(R"(<rect class="band" x="%.1f" y="%g" width="%.1f" height="%g" fill="%s"/>)", px(from), kTop,
                      std::max(px(to) - px(from), 1.0), kBottom - kTop, kBandColour) + "\n";
    }

    for (const auto& [x, label] : chart.marks) {
        out += format(R"(<line x1="%.1f" y1="%g" x2="%.1f" y2="%g" stroke="#555" stroke-dasharray="4 3"><title>)", px(x),
                      kTop, px(x), kBottom) +
               escapeMarkup(label) + "</title></line>\n";
        out += text(px(x) + 3, kTop + 10, "start", label.substr(0, label.find(':')));
    }
    const auto [slot, shared] = sharedLines(chart.series);
    constexpr double kDash = 6;
    for (size_t i = 0; i < chart.series.size(); ++i) {
        const Series& s = chart.series[i];
        const char* colour = kPalette[i % kPalette.size()];
        if (s.dots) {
            for (const auto& [x, y] : s.points) {
                out += format(R"(<circle cx="%.1f" cy="%.1f" r="2.5" fill="%s"/>)", px(x), py(y), colour) + "\n";
            }
        } else if (s.points.size() == 1) {
            out += format(R"(<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>)", px(s.points[0].first),
                          py(s.points[0].second), colour) + "\n";
        } else if (!s.points.empty()) {
            std::string dash;
            if (s.dashed) {
                dash = R"(" stroke-dasharray="6,4)";
            } else if (slot[i] >= 0) {
                dash = format(R"(" stroke-dasharray="%g,%g" stroke-dashoffset="%g)", kDash, kDash * (shared - 1),
                              kDash * slot[i]);
            }
            out += R"(<polyline fill="none" stroke-width="1.5" stroke=")" + std::string(colour) + dash + R"(" points=")";
            for (const auto& [x, y] : s.points) out += format("%.1f,%.1f ", px(x), py(y));
            out.back() = '"';
            out += "/>\n";
        }
        const double legendY = kTop + 18.0 * static_cast<double>(i);
        if (s.dashed) {
            out += format(R"(<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="2" stroke-dasharray="4,2"/>)",
                          kLegendX, legendY + 6, kLegendX + 14, legendY + 6, colour) + "\n";
        } else {
            out += format(R"(<rect x="%g" y="%g" width="14" height="4" fill="%s"/>)", kLegendX, legendY + 4, colour) + "\n";
        }
        out += text(kLegendX + 20, legendY + 10, "start", s.name);
    }
    if (!chart.bands.spans.empty()) {
        const double legendY = kTop + 18.0 * static_cast<double>(chart.series.size());
        out += format(R"(<rect x="%g" y="%g" width="14" height="10" fill="%s"/>)", kLegendX, legendY + 1, kBandColour) + "\n";
        out += text(kLegendX + 20, legendY + 10, "start", chart.bands.name);
    }
    return out + "</svg>\n";
}

}  // namespace kel
