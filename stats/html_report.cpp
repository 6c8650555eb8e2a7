#include "stats/html_report.h"

#include <algorithm>

#include "platform/format.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"
#include "stats/svg_chart.h"

namespace kel {
namespace {

constexpr const char* kStyle =
    "body{font-family:sans-serif;color:#222;max-width:1160px;margin:24px auto;padding:0 12px}"
    "h1{font-size:20px;margin-bottom:4px}h2{font-size:16px;margin-top:28px;border-bottom:1px solid #ddd}"
    ".row{display:flex;flex-wrap:wrap;gap:16px 28px;align-items:flex-start}"
    "table{border-collapse:collapse;font-size:13px}caption{text-align:left;font-weight:bold;padding:4px 0}"
    "th,td{padding:3px 8px;border-bottom:1px solid #eee;text-align:right}"
    "th:first-child,td:first-child{text-align:left}svg{border:1px solid #ddd}";

using Cells = std::vector<std::string>;

std::string number(uint64_t v) { return std::to_string(v); }
std::string kb(uint64_t bytes) { return std::to_string(bytes / 1024); }

std::string table(const std::string& caption, const Cells& header, const std::vector<Cells>& rows) {
    std::string out = "<table><caption>" + escapeMarkup(caption) + "</caption>\n";
    const auto row = [&](const Cells& cells, const char* tag) {
        out += "<tr>";
        for (const std::string& c : cells) out += format("<%s>", tag) + escapeMarkup(c) + format("</%s>", tag);
        out += "</tr>\n";
    };
    if (!header.empty()) row(header, "th");
    for (const Cells& r : rows) row(r, "td");
    return out + "</table>\n";
}

Cells timeRow(const char* what, const Histogram& h, Unit unit) {
    if (h.count() == 0) return {what, "0", "-", "-", "-", "-"};
    return {what, number(h.count()), shownValue(unit, h.percentile(0.50)), shownValue(unit, h.percentile(0.90)),
            shownValue(unit, h.percentile(0.99)), shownValue(unit, h.max())};
}

// The first letter of a heading in capitals.
std::string caption(const char* heading) {
    std::string text = heading;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string summaryTables(const RunSummary& s) {
    const Figures& f = s.figures;
    const FleetCounts& fleet = s.fleet;
    std::vector<Cells> bots = {{"all", number(fleet.bots)}};
    for (size_t i = 0; i < kPhaseNames.size(); ++i) bots.push_back({kPhaseNames[i], number(fleet.byPhase[i])});

    std::vector<Cells> links = {{"were welcomed", number(f.welcomeMs.count())},
                                {"entered the world", number(f.inWorldMs.count())},
                                {"failed to connect", number(f.connectFailures)},
                                {"ended by the server", number(f.serverDisconnects)},
                                {"timed out", number(f.timeouts)},
                                {"dropped", number(f.linkDrops)},
                                {"reconnected", number(f.reconnects)},
                                {"stalls", number(f.stalls)},
                                {"packets lost (ENet)", number(f.packetsLost)}};
    bool rejected = false;
    for (size_t code = 0; code < f.rejectedByCode.size(); ++code) {
        if (f.rejectedByCode[code] == 0) continue;
        links.push_back({"rejected, code " + std::to_string(code), number(f.rejectedByCode[code])});
        rejected = true;
    }
    if (!rejected) links.push_back({"rejections", "none"});

    std::string histograms;
    for (const Unit unit : kUnits) {
        std::vector<Cells> rows;
        for (const TimeFigure& t : timeFigures()) {
            if (!t.request && t.unit == unit) rows.push_back(timeRow(t.label.c_str(), t.histogram.of(f), unit));
        }
        histograms += table(caption(unitHeading(unit)), {"", "count", "p50", "p90", "p99", "max"}, rows);
    }
    std::vector<Cells> answers;
    for (const TimeFigure& t : timeFigures()) {
        if (t.request && requestsSent(f, t.histogram.request)) {
            answers.push_back(timeRow(t.label.c_str(), t.histogram.of(f), t.unit));
        }
    }
    if (!answers.empty()) answers.push_back({unansweredText(f)});

    std::vector<Cells> messages;
    for (size_t type = 0; type < 256; ++type) {
        if (f.sentMessages[type] == 0 && f.receivedMessages[type] == 0) continue;
        const char* name = msg::messageName(static_cast<uint8_t>(type));
        messages.push_back({name ? name : "type " + std::to_string(type), number(f.sentMessages[type]),
                            kb(f.sentBytes[type]), number(f.receivedMessages[type]), kb(f.receivedBytes[type])});
    }
    messages.push_back({"all", number(total(f.sentMessages)), kb(total(f.sentBytes)), number(total(f.receivedMessages)),
                        kb(total(f.receivedBytes))});

    const std::vector<Cells> other = {{"identity answers", number(identityAnswers(f))},
                                      {"web UI files ok", number(fleet.filesOk)},
                                      {"web UI files bad", number(fleet.filesBad)},
                                      {"web UI KB", kb(fleet.fileBytes)},
                                      {"web UI KB/s a bot", format("%.0f", fleet.fileKbPerSecondPerBot())},
                                      {"saves sent", number(savesSent(f))},
                                      {"saves received", number(savesReceived(f))},
                                      {"lobby requests", number(lobbyRequests(f))},
                                      {"story steps", number(storySteps(f))}};

    return "<div class=\"row\">\n" + table("Bots at the end", {}, bots) + table("Links", {}, links) +
           table("Other", {}, other) + "</div>\n<div class=\"row\">\n" +
           histograms +
           (answers.empty() ? "" : table("Answers (ms)", {"", "count", "p50", "p90", "p99", "max"}, answers)) +
           table("Messages", {"type", "sent", "sent KB", "received", "received KB"}, messages) + "</div>\n";
}

double seconds(uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

// A series of one figure of every point; times of 0 are left out (no sample yet).
template <typename Field>
Series series(const std::string& name, const std::vector<TimelinePoint>& timeline, Field field, bool isTime = false) {
    Series s{name, {}};
    for (const TimelinePoint& p : timeline) {
        const auto v = field(p);
        if (!(isTime && v == 0)) s.points.emplace_back(seconds(p.ms), static_cast<double>(v));
    }
    return s;
}

std::string plots(const std::vector<TimelinePoint>& timeline) {
    const std::string time = "time (s)";
    LineChart phases{"Bots by state", time, {}};
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        phases.series.push_back(series(kPhaseNames[i], timeline, [i](const TimelinePoint& p) { return p.byPhase[i]; }));
    }

    Series rate{"all bots", {}};
    for (size_t i = 1; i < timeline.size(); ++i) {
        const TimelinePoint& a = timeline[i - 1];
        const TimelinePoint& b = timeline[i];
        if (b.ms <= a.ms) continue;
        const double sent = static_cast<double>(b.playerStates) - static_cast<double>(a.playerStates);
        rate.points.emplace_back(seconds(b.ms), sent / seconds(b.ms - a.ms));
    }

    const LineChart charts[] = {
        phases,
        {"PlayerStates sent per second", time, {rate}},
        {"ENet round trip (ms)",
         time,
         {series("p50", timeline, [](const TimelinePoint& p) { return p.rttP50Ms; }, true),
          series("p99", timeline, [](const TimelinePoint& p) { return p.rttP99Ms; }, true)}},
        {"Start to connect and to Welcome (ms)",
         time,
         {series("connect p50", timeline, [](const TimelinePoint& p) { return p.connectP50Ms; }, true),
          series("connect p99", timeline, [](const TimelinePoint& p) { return p.connectP99Ms; }, true),
          series("Welcome p50", timeline, [](const TimelinePoint& p) { return p.welcomeP50Ms; }, true),
          series("Welcome p99", timeline, [](const TimelinePoint& p) { return p.welcomeP99Ms; }, true)}},
        {"Errors so far",
         time,
         {series("connect failures", timeline, [](const TimelinePoint& p) { return p.connectFailures; }),
          series("server disconnects", timeline, [](const TimelinePoint& p) { return p.serverDisconnects; }),
          series("rejections", timeline, [](const TimelinePoint& p) { return p.rejections; }),
          series("link drops", timeline, [](const TimelinePoint& p) { return p.linkDrops; }),
          series("bad files", timeline, [](const TimelinePoint& p) { return p.filesBad; })}},
    };
    std::string out = "<div class=\"row\">\n";
    for (const LineChart& c : charts) out += svgLineChart(c);
    return out + "</div>\n";
}

std::string pageStart(const std::string& title) {
    const std::string heading = escapeMarkup(title);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + heading +
           "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + heading + "</h1>\n";
}

// A time's samples from the lowest to the highest, as steps: each bucket's
// top over the share of the samples (in per cent) that lie in it.
Series distribution(const std::string& name, const Histogram& h, Unit unit, bool dashed) {
    Series s{name, {}, dashed};
    uint64_t seen = 0;
    for (const auto& [bucket, count] : h.filled()) {
        const double top = inShownUnit(unit, std::min(Histogram::bucketTop(bucket), h.max()));
        s.points.emplace_back(100.0 * static_cast<double>(seen) / static_cast<double>(h.count()), top);
        seen += count;
        s.points.emplace_back(100.0 * static_cast<double>(seen) / static_cast<double>(h.count()), top);
    }
    return s;
}

}  // namespace

std::string comparisonReport(const std::string& title, const Comparison& c, const RunSummary& base,
                             const RunSummary& current) {
    std::string out = pageStart(title);
    for (const std::string& note : c.notes) out += "<p>Note: " + escapeMarkup(note) + ".</p>\n";
    out += "<p>" + escapeMarkup(comparisonHeadline(c)) + ".</p>\n";
    std::vector<Cells> rows;
    for (const FigureChange& r : c.rows) {
        rows.push_back({r.name, r.label, valueText(r, r.base), valueText(r, r.current), changeText(r), relativeText(r),
                        verdictText(r)});
    }
    out += "<h2>Every figure</h2>\n" +
           table("Largest regressions first", {"name", "figure", "baseline", "current", "change", "relative", "verdict"}, rows);
    out += "<h2>Both runs' histograms</h2>\n<div class=\"row\">\n";
    for (const TimeFigure& t : timeFigures()) {
        const Histogram& before = t.histogram.of(base.figures);
        const Histogram& now = t.histogram.of(current.figures);
        if (before.count() == 0 && now.count() == 0) continue;
        const std::string label = t.request ? "answer to " + t.label : t.label;
        const char* unit = t.unit == Unit::Ms ? " (ms)" : t.unit == Unit::BasisPoints ? " (%)" : "";
        out += svgLineChart({label + unit, "share of the samples at or below (%)",
                             {distribution("baseline", before, t.unit, true), distribution("current", now, t.unit, false)}});
    }
    return out + "</div>\n</body>\n</html>\n";
}

std::string htmlReport(const std::string& title, const RunSummary& summary, const Timeline& timeline) {
    std::string out = pageStart(title);
    if (!summary.complete) {
        out += format("<p>Cut short: the first %.1f s of a run that had not ended when this page was written.</p>\n",
                      seconds(summary.durationMs));
    }
    out += format("<p>Duration %.1f s, %llu bots.</p>\n", seconds(summary.durationMs),
                  static_cast<unsigned long long>(summary.fleet.bots));
    out += "<h2>Summary</h2>\n" + summaryTables(summary);
    out += "<h2>Over the run</h2>\n" + plots(timeline.points);
    return out + "</body>\n</html>\n";
}

}  // namespace kel
