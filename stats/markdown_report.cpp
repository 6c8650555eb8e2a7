#include "stats/markdown_report.h"

#include "platform/format.h"
#include "stats/figure_table.h"
#include "stats/svg_chart.h"

namespace kel {
namespace {

// Shown as written: controls and markup characters of HTML as escapeMarkup
// makes them, those of Markdown behind a backslash.
std::string text(const std::string& raw) {
    std::string out;
    for (const char c : escapeMarkup(raw)) {
        if (std::string_view("\\`*_[]|#!").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

std::string row(const std::vector<std::string>& cells) {
    std::string out = "|";
    for (const std::string& c : cells) out += " " + c + " |";
    return out + "\n";
}

std::string table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    std::string out = row(header) + "|";
    for (size_t i = 0; i < header.size(); ++i) out += i == 0 ? "---|" : "---:|";
    out += "\n";
    for (const auto& r : rows) out += row(r);
    return out + "\n";
}

std::string number(uint64_t v) { return std::to_string(v); }

std::string thresholdsSection(const std::vector<ThresholdResult>& results) {
    std::vector<std::vector<std::string>> rows;
    size_t failed = 0;
    for (const ThresholdResult& r : results) {
        failed += r.passed ? 0 : 1;
        rows.push_back({text(r.threshold.text), r.passed ? "passed" : "**failed**",
                        r.measured ? text(figureText(r.threshold, *r.measured)) : "no samples",
                        r.baseline ? text(figureText(r.threshold, *r.baseline)) : ""});
    }
    return format("### Thresholds: %zu of %zu failed\n\n", failed, results.size()) +
           table({"threshold", "result", "measured", "baseline"}, rows);
}

std::string comparisonSection(const Comparison& c) {
    std::string out = "### Compared with the baseline " + text(c.baseName) + "\n\n";
    for (const std::string& note : c.notes) out += "- " + text(note) + "\n";
    out += (c.notes.empty() ? "" : "\n") + comparisonHeadline(c) + ".\n\n";
    const auto rowsOf = [](const std::vector<FigureChange>& changes) {
        std::vector<std::vector<std::string>> rows;
        for (const FigureChange& r : changes) {
            rows.push_back({"`" + r.name + "`", text(r.label), text(valueText(r, r.base)), text(valueText(r, r.current)),
                            text(changeText(r)), text(relativeText(r)), verdictText(r)});
        }
        return rows;
    };
    const std::vector<std::string> header = {"name", "figure", "baseline", "current", "change", "relative", "verdict"};
    out += table(header, rowsOf(c.rows));
    if (!c.own.empty()) out += "### " + text(kOwnFiguresHeading) + "\n\n" + table(header, rowsOf(c.own));
    return out;
}

std::string summarySection(const RunSummary& s) {
    std::string out = "### Summary\n\n";
    std::vector<std::vector<std::string>> counts;
    for (const CountFigure& c : countFigures()) counts.push_back({text(c.label), number(c.value(s))});
    out += table({"count", ""}, counts);
    for (const Unit unit : kUnits) {
        std::vector<std::vector<std::string>> rows;
        for (const TimeFigure& t : timeFigures()) {
            const Histogram& h = t.histogram.of(s.figures);
            if (t.section != Section::Run || t.unit != unit) continue;
            if (t.request && !requestsSent(s.figures, t.histogram.request)) continue;
            std::vector<std::string> cells = {text(t.request ? "answer to " + t.label : t.label), number(h.count())};
            for (const TimeStat& stat : kTimeStats) {
                cells.push_back(h.count() ? shownValue(unit, h.percentile(stat.share)) : "-");
            }
            rows.push_back(cells);
        }
        std::vector<std::string> header = {text(unitHeading(unit)), "count"};
        for (const TimeStat& stat : kTimeStats) header.push_back(stat.suffix);
        out += table(header, rows);
    }
    return out;
}

}  // namespace

std::string markdownReport(const std::string& title, const RunSummary& summary,
                           const std::vector<ThresholdResult>& results, const Comparison* comparison) {
    std::string out = "## " + text(title) + "\n\n";
    if (!summary.complete) {
        out += format("Cut short: the first %.1f s of a run that had not ended when this was written.\n\n",
                      static_cast<double>(summary.durationMs) / 1000.0);
    }
    out += format("Duration %.1f s, %llu bots.\n\n", static_cast<double>(summary.durationMs) / 1000.0,
                  static_cast<unsigned long long>(summary.fleet.bots));
    if (!results.empty()) out += thresholdsSection(results);
    if (comparison) out += comparisonSection(*comparison);
    return out + summarySection(summary);
}

}  // namespace kel
