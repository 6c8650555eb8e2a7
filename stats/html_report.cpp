/*
 * Builds two self-contained HTML pages as strings: the report of one run, which may still be going
 * on, and the comparison of two runs. The builders run in page order, each turning part of the
 * summary, the timeline or the comparison into a block of markup that the two entry points at the
 * end join together. Plain text passes through table(), which escapes each cell, or through
 * escapeMarkup where it goes straight into a paragraph. Which histograms, counts and worked-out
 * values appear comes largely from the figure registry, while the charts are drawn by svgLineChart
 * from series built here out of the timeline points. No state outlives a call.
 */
#include "stats/html_report.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>

#include "platform/format.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"
#include "stats/self_check.h"
#include "stats/svg_chart.h"

namespace kel {
namespace {

// The rules for table.text belong to the kind "text" that setupTable passes to table(): its values
// are words, so they align left, and overflow-wrap lets a long command line break instead of
// widening the page.
constexpr const char* kStyle =
    "body{font-family:sans-serif;color:#222;max-width:1160px;margin:24px auto;padding:0 12px}"
    "h1{font-size:20px;margin-bottom:4px}h2{font-size:16px;margin-top:28px;border-bottom:1px solid #ddd}"
    ".row{display:flex;flex-wrap:wrap;gap:16px 28px;align-items:flex-start}"
    "table{border-collapse:collapse;font-size:13px}caption{text-align:left;font-weight:bold;padding:4px 0}"
    "th,td{padding:3px 8px;border-bottom:1px solid #eee;text-align:right}"
    "th:first-child,td:first-child,table.text td,table.text th{text-align:left}svg{border:1px solid #ddd}"
    "table.text td{max-width:900px;overflow-wrap:anywhere}";

using Cells = std::vector<std::string>;

std::string number(uint64_t v) { return std::to_string(v); }
// Whole KB of 1024 bytes, rounded down: 1023 bytes show as 0 and 2047 as 1.
std::string kb(uint64_t bytes) { return std::to_string(bytes / 1024); }

// kind: a class of the table, such as "text" for one whose values are words.
std::string table(const std::string& caption, const Cells& header, const std::vector<Cells>& rows,
                  const char* kind = nullptr) {
    // The caption is escaped here but kind goes into the tag as it is, so it has to be a plain
    // class name from the code, not text of a run.
    std::string out = (kind ? format("<table class=\"%s\"><caption>", kind) : std::string("<table><caption>")) +
                      escapeMarkup(caption) + "</caption>\n";
    // Each cell is escaped here and nowhere before, so callers hand over plain text; a cell
    // escaped earlier would show its entities as words. Rows are not padded to the header's
    // length, which lets a caller add a short row such as the unanswered line.
    const auto row = [&](const Cells& cells, const char* tag) {
        out += "<tr>";
        for (const std::string& c : cells) out += format("<%s>", tag) + escapeMarkup(c) + format("</%s>", tag);
        out += "</tr>\n";
    };
    // An empty header leaves out the header row, for tables that are just pairs of a label and a
    // value.
    if (!header.empty()) row(header, "th");
    for (const Cells& r : rows) row(r, "td");
    return out + "</table>\n";
}

// Gives six cells, in the order of the headers count (or samples), p50, p90, p99 and max. A
// histogram without samples shows dashes, so that an unmeasured time is not taken for a time of 0.
Cells timeRow(const char* what, const Histogram& h, Unit unit) {
    if (h.count() == 0) return {what, "0", "-", "-", "-", "-"};
    return {what, number(h.count()), shownValue(unit, h.percentile(0.50)), shownValue(unit, h.percentile(0.90)),
            shownValue(unit, h.percentile(0.99)), shownValue(unit, h.max())};
}

// The first letter of a heading in capitals.
std::string caption(const char* heading) {
    std::string text = heading;
    // kel_bot is its name, written so everywhere.
    if (text.rfind("kel_bot", 0) == 0) return text;
    // Only a to z are changed, by arithmetic on the letter, so the result does not depend on the
    // locale. The test for empty text comes first because text[0] is read after it.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A command line as a shell takes it back: a word of plain characters as it
// is, any other in single quotes.
std::string shellText(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        // An empty word is not plain: it has to become '' or the shell would lose the argument. A
        // space, a quote, a $ or anything else outside this list also sends the word to the quoted
        // form.
        const bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_@%+=:,./-") == std::string::npos;
        if (!out.empty()) out += ' ';
        if (plain) {
            out += w;
            continue;
        }
        out += '\'';
        // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        for (const char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += '\'';
    }
    return out;
}

// What ran, for the top of a page: one column a run.
std::string setupTable(const std::vector<const RunSummary*>& runs, const Cells& header) {
    const auto cell = [](const std::string& value, const char* unknown) { return value.empty() ? unknown : value; };
    // Each vector is one row of the table, starting with its label. The loop adds exactly one cell
    // a run to each of them, in the order of runs, which keeps the columns under the header the
    // caller gave.
    Cells command = {"command line"}, plan = {"plan"}, program = {"kel_bot"}, server = {"server"}, host = {"ran on"};
    std::string plans;
    for (const RunSummary* s : runs) {
        plan.push_back(cell(s->setup.planPath, "none"));
        if (!s->setup.planPath.empty()) {
            // The plan as it was read, a line of the page a line of the file.
            plans += "<details><summary>The plan " + escapeMarkup(s->setup.planPath) + "</summary><pre>";
            for (size_t from = 0; from < s->setup.planText.size();) {
                // find gives npos on a last line without a newline, and min turns that into the
                // end of the text. For "a\nb" the lines are 0 to 1 and 2 to 3, then from is 4 and
                // the loop ends; a newline at the very end adds no empty line.
                const size_t end = std::min(s->setup.planText.find('\n', from), s->setup.planText.size());
                plans += escapeMarkup(std::string_view(s->setup.planText).substr(from, end - from)) + "\n";
                from = end + 1;
            }
            plans += "</pre></details>\n";
        }
        command.push_back(cell(shellText(s->setup.commandLine), "not known (several runs merged, or an earlier kel_bot)"));
        program.push_back(cell(s->program, "not known (several versions, or an earlier kel_bot)"));
        server.push_back(cell(s->server, "several"));
        host.push_back(cell(s->setup.hostName, "not known"));
    }
    // The plans are folded blocks below the table, not cells of it, because their markup is
    // already built and table() would escape it.
    return "<div>\n" + table(runs.size() > 1 ? "The runs" : "The run", header, {command, plan, program, server, host}, "text") +
           plans + "</div>\n";
}

// The thresholds' verdicts, judged at the end of the run or, while it goes
// on, over its figures so far.
std::string thresholdsTable(const std::vector<ThresholdResult>& results, bool soFar) {
    if (results.empty()) return "<p>No thresholds (--threshold) to judge the run by.</p>\n";
    size_t failed = 0;
    std::vector<Cells> rows;
    for (const ThresholdResult& r : results) {
        // Counted while the rows are built because the caption, which stands above them, needs the
        // total. A threshold without samples shows "no samples" as its measured value, but its
        // verdict is still whatever passed says.
        failed += r.passed ? 0 : 1;
        rows.push_back({r.threshold.text, r.passed ? "pass" : "FAIL",
                        r.measured ? figureText(r.threshold, *r.measured) : "no samples",
                        r.baseline ? figureText(r.threshold, *r.baseline) : ""});
    }
    const std::string title = format("Thresholds: %zu of %zu failed", failed, results.size()) +
                              (soFar ? " so far (judged again at the end of the run)" : "");
    return table(title, {"threshold", "result", "measured", "baseline"}, rows);
}

// Per network (--net, --net-mix), as the summary's block: how the server
// treated the bots on each, and what their links did each way.
std::string networkTables(const Figures& f) {
    // Without networks the heading goes too, so the page shows no empty section.
    if (f.networks.empty()) return "";
    // An empty histogram gives a dash rather than a percentile, as in timeRow.
    const auto p = [](const Histogram& h, double share) { return h.count() ? number(h.percentile(share)) : "-"; };
    std::vector<Cells> nets, ways;
    for (const NetworkFigures& n : f.networks) {
        // Worked out once for each network, as the count and both percentiles below are read from
        // it.
        const Histogram answers = serverAnswers(n.answerMs);
        nets.push_back({n.name, number(n.bots), p(n.rttMs, 0.50), p(n.rttMs, 0.99),
                        n.lossBasisPoints.count() ? shownValue(Unit::BasisPoints, n.lossBasisPoints.percentile(0.99)) : "-",
                        number(n.stalls), number(answers.count()), p(answers, 0.50), p(answers, 0.99)});
        // Two rows a network, one for each direction of its links: a network named "wifi" gives
        // "wifi up" and "wifi down". The pairs hold pointers, so the tallies are read in place.
        for (const auto& [way, t] : {std::pair{"up", &n.tally.up}, std::pair{"down", &n.tally.down}}) {
            ways.push_back({n.name + " " + way, number(t->datagrams), number(t->dropped),
                            format("%.1f", droppedPercent(*t)), number(t->duplicated), number(t->reordered),
                            format("%.1f", addedMsOnAverage(*t)), format("%.1f", addedMsAtMost(*t))});
        }
    }
    return "<h2>Networks (--net)</h2>\n<div class=\"row\">\n" +
           table("Each network", {"", "bots", "round trip p50 (ms)", "round trip p99 (ms)", "ENet's loss estimate p99 (%)",
                                  "stalls", "answers", "answer p50 (ms)", "answer p99 (ms)"}, nets) +
           table("Their links each way", {"", "datagrams", "dropped by --net", "dropped (%)", "duplicated", "reordered",
                                          "added on average (ms)", "added at most (ms)"}, ways) +
           "</div>\n";
}

std::string summaryTables(const RunSummary& s) {
    const Figures& f = s.figures;
    const FleetCounts& fleet = s.fleet;
    std::vector<Cells> bots = {{"all", number(fleet.bots)}};
    for (size_t i = 0; i < kPhaseNames.size(); ++i) bots.push_back({kPhaseNames[i], number(fleet.byPhase[i])});

    // Takes the label and the value from the registry, so the page names a count as the other
    // outputs do. The name must be one the registry has, since countNamed gives nullptr for any
    // other and the result is dereferenced at once.
    const auto count = [&](const char* name) {
        const CountFigure& c = *countNamed(name);
        return Cells{c.label, number(c.value(s))};
    };
    std::vector<Cells> links;
    // The three lists differ in length and so in type; as spans they share one type and can stand
    // in one loop. Their order here is the order of the rows.
    for (const auto& names : {std::span<const char* const>(kBotsCameIn), std::span<const char* const>(kLinksEnded),
                              std::span<const char* const>(kLinkHealth)}) {
        for (const char* name : names) links.push_back(count(name));
    }
    // Only codes that occurred get a row. The flag remembers whether there was one, so that a run
    // without rejections says "none" instead of leaving the reader to wonder.
    bool rejected = false;
    for (size_t code = 0; code < f.rejectedByCode.size(); ++code) {
        if (f.rejectedByCode[code] == 0) continue;
        links.push_back({"rejected, code " + std::to_string(code), number(f.rejectedByCode[code])});
        rejected = true;
    }
    if (!rejected) links.push_back({"rejections", "none"});

    std::string histograms;
    // One table for each unit in kUnits, as a table's heading names a single unit for all its
    // rows. Answer times and the server's figures are filtered out here and get their own tables
    // below. A Run figure of a unit that kUnits lacks would appear in none of these tables.
    for (const Unit unit : kUnits) {
        std::vector<Cells> rows;
        for (const TimeFigure& t : timeFigures()) {
            if (!t.request && t.section == Section::Run && t.unit == unit) {
                rows.push_back(timeRow(t.label.c_str(), t.histogram.of(f), unit));
            }
        }
        histograms += table(caption(unitHeading(unit)), {"", "count", "p50", "p90", "p99", "max"}, rows);
    }
    std::vector<Cells> answers;
    for (const TimeFigure& t : timeFigures()) {
        // t.request is tested first because the kind's index is 0 for a figure that is not kept
        // per kind, which would read as the first kind. A kind that was sent but never answered
        // keeps its row, with a count of 0 and dashes.
        if (t.request && requestsSent(f, t.histogram.request)) {
            answers.push_back(timeRow(t.label.c_str(), t.histogram.of(f), t.unit));
        }
    }
    // A row of a single cell, added only below real rows: without any request sent the answers
    // table is left out altogether.
    if (!answers.empty()) answers.push_back({unansweredText(f)});
    // The server's process, when the run watched it (--server-pid).
    std::vector<Cells> server;
    // Samples of the resident memory tell whether the run watched the server's process. Without
    // them the list stays empty and the whole table is left out below.
    if (f.serverRssBytes.count() > 0) {
        for (const TimeFigure& t : timeFigures()) {
            if (t.section == Section::Server) server.push_back(timeRow(t.label.c_str(), t.histogram.of(f), t.unit));
        }
        for (const ValueFigure& v : valueFigures()) {
            // Nullopt means the run had too few samples to work the value out, shown as a dash and
            // not as 0.
            const std::optional<double> value = v.value(s);
            server.push_back({v.label, value ? shownValue(v.unit, *value) : "-"});
        }
    }

    std::vector<Cells> messages;
    // Covers each value a one-byte type can take. The counter is wider than a byte, since a
    // uint8_t would wrap from 255 to 0 and never end the loop.
    for (size_t type = 0; type < 256; ++type) {
        if (f.sentMessages[type] == 0 && f.receivedMessages[type] == 0) continue;
        // A type the catalogue does not know gives a null name and is listed by its number, so its
        // traffic still shows.
        const char* name = msg::messageName(static_cast<uint8_t>(type));
        messages.push_back({name ? name : "type " + std::to_string(type), number(f.sentMessages[type]),
                            kb(f.sentBytes[type]), number(f.receivedMessages[type]), kb(f.receivedBytes[type])});
    }
    // The KB are rounded from the total of the bytes, not added up from the rows, so they can
    // exceed the column's sum: two types of 600 bytes show 0 KB each, and 1 KB here.
    messages.push_back({"all", number(total(f.sentMessages)), kb(total(f.sentBytes)), number(total(f.receivedMessages)),
                        kb(total(f.receivedBytes))});

    const std::vector<Cells> other = {count("identity_answers"),
                                      count("files_ok"),
                                      count("files_bad"),
                                      {"web UI KB", kb(fleet.fileBytes)},
                                      {"web UI KB/s a bot", format("%.0f", fleet.fileKbPerSecondPerBot())},
                                      count("saves_sent"),
                                      count("saves_received"),
                                      {"lobby requests", number(lobbyRequests(f))},
                                      {"story steps", number(storySteps(f))}};

    return "<div class=\"row\">\n" + table("Bots at the end", {}, bots) + table("Links", {}, links) +
           table("Other", {}, other) + "</div>\n<div class=\"row\">\n" +
           histograms +
           (answers.empty() ? "" : table("Answers (ms)", {"", "count", "p50", "p90", "p99", "max"}, answers)) +
           (server.empty() ? "" : table("Server process", {"", "samples", "p50", "p90", "p99", "max"}, server)) +
           table("Messages", {"type", "sent", "sent KB", "received", "received KB"}, messages) + "</div>\n";
}

double seconds(uint64_t ms) { return static_cast<double>(ms) / 1000.0; }

// A series of one figure of every point.
template <typename Field>
Series series(const std::string& name, const std::vector<TimelinePoint>& timeline, Field field) {
    Series s{name, {}};
    // Every point gives a value, zeros included, which suits running totals and states; figures
    // that a second may lack go through sampledSeries.
    for (const TimelinePoint& p : timeline) s.points.emplace_back(seconds(p.ms), static_cast<double>(field(p)));
    return s;
}

// A series of a figure at the points that sampled it, its line broken where
// points had none: a line across them would draw values never measured.
template <typename Field>
Series sampledSeries(const std::string& name, const std::vector<TimelinePoint>& timeline, Field field) {
    Series s{name, {}};
    bool gap = false;
    for (const TimelinePoint& p : timeline) {
        const std::optional<double> value = field(p);
        if (!value) {
            // Missing points before the first value set no gap, as there is no line yet to break.
            gap = !s.points.empty();
            continue;
        }
        // A break is the index of the first point after the gap, so it is noted before that point
        // is added. Values 5, none, none, 7 give two points and one break, at 1.
        if (gap) s.breaks.push_back(s.points.size());
        gap = false;
        s.points.emplace_back(seconds(p.ms), *value);
    }
    return s;
}

// A series of times of the second before each point, at the points that had some.
template <typename Times>
Series timesSeries(const std::string& name, const std::vector<TimelinePoint>& timeline, Times times, bool p99) {
    return sampledSeries(name, timeline, [&](const TimelinePoint& p) -> std::optional<double> {
        const WindowTimes& t = times(p);
        // Zero samples in the second mean its percentiles say nothing; nullopt makes sampledSeries
        // break the line there instead of dropping it to 0.
        if (t.count == 0) return std::nullopt;
        return static_cast<double>(p99 ? t.p99Ms : t.p50Ms);
    });
}

// The server's CPU and memory, when the run watched its process (--server-pid).
std::string serverPlots(const std::vector<TimelinePoint>& timeline) {
    Series cpu{"CPU", {}}, memory{"resident", {}};
    for (const TimelinePoint& p : timeline) {
        if (!p.serverSampled) continue;
        cpu.points.emplace_back(seconds(p.ms), inShownUnit(Unit::BasisPoints, static_cast<double>(p.serverCpuBasisPoints)));
        memory.points.emplace_back(seconds(p.ms), inShownUnit(Unit::Bytes, static_cast<double>(p.serverRssBytes)));
    }
    // Both series get their points together, so testing one is enough to know that the process was
    // never sampled.
    if (cpu.points.empty()) return "";
    return svgLineChart({"Server CPU (% of one core)", "time (s)", {cpu}}) +
           svgLineChart({"Server memory (MB)", "time (s)", {memory}});
}

// The stages of a shaped run, its events and where it broke.
std::string shapeTables(const ShapeFigures& shape) {
    std::string out;
    if (!shape.stages.empty()) {
        std::vector<Cells> rows;
        for (const StageFigures& st : shape.stages) {
            rows.push_back({st.name, format("%.1f-%.1f", seconds(st.startMs), seconds(st.endMs)), number(st.bots),
                            number(st.answerP99Ms), number(st.rttP99Ms), number(st.stalls), number(st.errors),
                            number(st.left)});
        }
        out += table("Stages", {"", "time (s)", "bots at the end", "answer p99 (ms)", "rtt p99 (ms)", "stalls", "errors",
                      "left"},
                     rows);
    }
    if (!shape.events.empty()) {
        std::vector<Cells> rows;
        for (const EventFigures& e : shape.events) {
            std::string after;
            // Only an event that drops links has a recovery to tell of; for others the cell stays
            // empty.
            if (e.dropLink) {
                after = e.recovery() + format(", %llu resumes failed", static_cast<unsigned long long>(e.failedResumes));
            }
            rows.push_back({format("%.1f", seconds(e.atMs)), e.text, after});
        }
        out += table("Events", {"at (s)", "event", "after it"}, rows);
    }
    // The heading is written only when at least one table was, so a run without stages and events
    // has no Shape section.
    return out.empty() ? "" : "<h2>Shape</h2>\n<div class=\"row\">\n" + out + "</div>\n";
}

// A chart of counts, whose ticks are whole numbers.
LineChart counts(LineChart chart) {
    chart.wholeY = true;
    return chart;
}

// The answers of each kind of request the run sent, second by second.
LineChart answerChart(const std::vector<TimelinePoint>& timeline, bool p99) {
    LineChart chart{p99 ? "Answer p99 (ms), each second" : "Answer p50 (ms), each second", "time (s)", {}};
    for (size_t k = 0; k < kRequestKinds; ++k) {
        Series s = timesSeries(kRequestNames[k], timeline, [k](const TimelinePoint& p) -> const WindowTimes& {
            return p.answers[k];
        }, p99);
        // Kinds without an answer in any second are left out, which keeps the legend to the kinds
        // the chart can show.
        if (!s.points.empty()) chart.series.push_back(std::move(s));
    }
    return chart;
}

// The chart that shows a server's knee: each second's p99 against the bots in
// the world then, a dot a second.
LineChart loadCurve(const std::vector<TimelinePoint>& timeline) {
    Series answers{"answer p99", {}}, rtt{"round trip p99", {}};
    answers.dots = rtt.dots = true;
    for (const TimelinePoint& p : timeline) {
        // The x value is the number of bots in the world at that point, not the time, so points of
        // the same load from different parts of the run fall into one column.
        const auto inWorld = static_cast<double>(p.byPhase[static_cast<size_t>(LinkPhase::InWorld)]);
        if (p.allAnswers.count > 0) answers.points.emplace_back(inWorld, static_cast<double>(p.allAnswers.p99Ms));
        // A round trip of 0 stands for a second that had none, so it gives no dot.
        if (p.rttP99Ms > 0) rtt.points.emplace_back(inWorld, static_cast<double>(p.rttP99Ms));
    }
    LineChart chart{"Load curve: p99 (ms) against bots in the world", "bots in the world", {answers, rtt}};
    chart.wholeX = true;
    // A fleet that stayed at one size gives a column of dots, not a curve.
    std::map<uint64_t, uint64_t> secondsAt;
    // Counts the points that gave at least one dot, the same test as above, so the share below is
    // of what the chart shows.
    uint64_t sampled = 0;
    for (const TimelinePoint& p : timeline) {
        if (p.allAnswers.count == 0 && p.rttP99Ms == 0) continue;
        ++secondsAt[p.byPhase[static_cast<size_t>(LinkPhase::InWorld)]];
        ++sampled;
    }
    // On a tie this picks the smallest fleet, since the map runs in rising order and max_element
    // keeps the first of equals. For an empty map it returns end(), which the next test rules out
    // before reading it.
    const auto most = std::max_element(secondsAt.begin(), secondsAt.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // At least three quarters of the sampled seconds at one size, in whole numbers to avoid a
    // division: 45 of 60 gives 180 >= 180 and the note, 44 gives 176 and none.
    if (most != secondsAt.end() && most->second * 4 >= sampled * 3) {
        chart.note = format("%llu bots for %llu of %llu s: ramp up (--stages) for a curve",
                            static_cast<unsigned long long>(most->first), static_cast<unsigned long long>(most->second),
                            static_cast<unsigned long long>(sampled));
    }
    return chart;
}

// Gathers what the time charts share (stall bands, event marks, the series), lists the charts in
// page order and then draws them with one common time axis. The load curve and the server's plots
// follow by themselves.
std::string plots(const Timeline& run, const ShapeFigures& shape) {
    const std::vector<TimelinePoint>& timeline = run.points;
    const std::string time = "time (s)";
    Bands stalls{"stall episodes", {}};
    for (const StallEpisode& e : run.stalls) stalls.spans.emplace_back(seconds(e.startMs), seconds(e.endMs));
    std::vector<std::pair<double, std::string>> marks;
    for (const EventFigures& e : shape.events) marks.emplace_back(seconds(e.atMs), e.text);
    // The breaking point joins the events' marks, so it shows as a line of its own on each chart
    // of timeCharts.
    if (shape.breakingPoint) marks.emplace_back(seconds(shape.breakingPoint->atMs), "broke: " + shape.breakingPoint->text());
    LineChart phases{"Bots by state", time, {}};
    for (size_t i = 0; i < kPhaseNames.size(); ++i) {
        phases.series.push_back(series(kPhaseNames[i], timeline, [i](const TimelinePoint& p) { return p.byPhase[i]; }));
    }

    // playerStates is a running total, so the rate is the difference of two neighbouring points
    // over the time between them: 1200 and then 1500 half a second later give 600 a second. The
    // first point has no neighbour before it and gives no rate.
    Series rate{"all bots", {}};
    for (size_t i = 1; i < timeline.size(); ++i) {
        const TimelinePoint& a = timeline[i - 1];
        const TimelinePoint& b = timeline[i];
        // Two points at the same time would divide by zero, and a step back in time would wrap the
        // unsigned difference.
        if (b.ms <= a.ms) continue;
        // Each total becomes a double before the subtraction, so a total that fell would give a
        // negative number and not a huge wrapped one.
        const double sent = static_cast<double>(b.playerStates) - static_cast<double>(a.playerStates);
        rate.points.emplace_back(seconds(b.ms), sent / seconds(b.ms - a.ms));
    }
    // A second without a connected bot has no round trip.
    const auto rtt = [&](const char* name, uint32_t TimelinePoint::*field) {
        return sampledSeries(name, timeline, [field](const TimelinePoint& p) -> std::optional<double> {
            if (p.*field == 0) return std::nullopt;
            return static_cast<double>(p.*field);
        });
    };
    // The return type is spelled out because a lambda would otherwise return a copy of the
    // WindowTimes for every point.
    const auto connect = [](const TimelinePoint& p) -> const WindowTimes& { return p.connect; };
    const auto welcome = [](const TimelinePoint& p) -> const WindowTimes& { return p.welcome; };
    const auto reconnect = [](const TimelinePoint& p) -> const WindowTimes& { return p.reconnect; };

    LineChart timeCharts[] = {
        counts(phases),
        {"PlayerStates sent per second", time, {rate}},
        {"ENet round trip (ms)", time, {rtt("p50", &TimelinePoint::rttP50Ms), rtt("p99", &TimelinePoint::rttP99Ms)}, stalls},
        counts({"Bots stalled: waiting, the server silent", time,
                {series("most in a second", timeline, [](const TimelinePoint& p) { return p.stalled; })}, stalls}),
        {"Start to connect and to Welcome, reconnect to Welcome (ms), each second",
         time,
         {timesSeries("connect p50", timeline, connect, false), timesSeries("connect p99", timeline, connect, true),
          timesSeries("Welcome p50", timeline, welcome, false), timesSeries("Welcome p99", timeline, welcome, true),
          timesSeries("reconnect p50", timeline, reconnect, false),
          timesSeries("reconnect p99", timeline, reconnect, true)}},
        answerChart(timeline, false),
        answerChart(timeline, true),
        counts({"Errors so far",
                time,
                {series("connect failures", timeline, [](const TimelinePoint& p) { return p.connectFailures; }),
                 series("server disconnects", timeline, [](const TimelinePoint& p) { return p.serverDisconnects; }),
                 series("timeouts", timeline, [](const TimelinePoint& p) { return p.timeouts; }),
                 series("rejections", timeline, [](const TimelinePoint& p) { return p.rejections; }),
                 series("bad files", timeline, [](const TimelinePoint& p) { return p.filesBad; })}}),
        // Drops made on purpose are the run's own doing, not the server's errors.
        counts({"Links dropped on purpose (--drop-link) so far",
                time,
                {series("dropped", timeline, [](const TimelinePoint& p) { return p.linkDrops; }),
                 series("reconnected", timeline, [](const TimelinePoint& p) { return p.reconnects; })}}),
    };
    std::string out = "<div class=\"row\">\n";
    // Each chart is taken as a copy, so the changes below stay out of the array.
    for (LineChart c : timeCharts) {
        // A figure that no second measured (no reconnection, say) has no line for the legend to name.
        std::erase_if(c.series, [](const Series& series) { return series.points.empty(); });
        c.marks = marks;
        c.wholeX = true;  // seconds
        if (!timeline.empty()) c.xTo = seconds(timeline.back().ms);  // a figure that stopped early shows it
        out += svgLineChart(c);
    }
    // Drawn outside the loop because its x axis is bots: the marks and the end of the run, both in
    // seconds, would mean nothing on it.
    out += svgLineChart(loadCurve(timeline));
    return out + serverPlots(timeline) + "</div>\n";
}

// Leaves body and html open; both reports add their blocks and close them at their end. The title
// is escaped once for its two places.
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
        // A bucket's top can lie above the largest sample, so the last step is held to the
        // histogram's maximum.
        const double top = inShownUnit(unit, std::min(Histogram::bucketTop(bucket), h.max()));
        // Two points a bucket, at the share before and after its samples, make a flat step. With 3
        // samples up to 10 and 1 up to 20 the points are (0, 10), (75, 10), (75, 20) and (100,
        // 20).
        s.points.emplace_back(100.0 * static_cast<double>(seen) / static_cast<double>(h.count()), top);
        seen += count;
        s.points.emplace_back(100.0 * static_cast<double>(seen) / static_cast<double>(h.count()), top);
    }
    return s;
}

}  // namespace

// The baseline comes before the current run throughout: the setup table's columns, the cells of
// each row and the two lines of a chart all rely on that order.
std::string comparisonReport(const std::string& title, const Comparison& c, const RunSummary& base,
                             const RunSummary& current, const std::vector<ThresholdResult>& results) {
    std::string out = pageStart(title);
    // The full stop is added here, so a note comes without one; the same holds for the headline
    // below.
    for (const std::string& note : c.notes) out += "<p>Note: " + escapeMarkup(note) + ".</p>\n";
    out += "<div class=\"row\">\n" + thresholdsTable(results, false) +
           setupTable({&base, &current}, {"", "baseline " + c.baseName, "current " + c.currentName}) + "</div>\n";
    out += "<p>" + escapeMarkup(comparisonHeadline(c)) + ".</p>\n";
    // Shared by both tables of figures, so its seven cells have to match the header below. The
    // rows keep the order the comparison gave them; nothing is sorted here, though the caption
    // promises the largest regressions first.
    const auto rowsOf = [](const std::vector<FigureChange>& changes) {
        std::vector<Cells> rows;
        for (const FigureChange& r : changes) {
            rows.push_back({r.name, r.label, valueText(r, r.base), valueText(r, r.current), changeText(r),
                            relativeText(r), verdictText(r)});
        }
        return rows;
    };
    const Cells header = {"name", "figure", "baseline", "current", "change", "relative", "verdict"};
    out += "<h2>Every figure</h2>\n" + table("Largest regressions first", header, rowsOf(c.rows));
    if (!c.own.empty()) out += table(kOwnFiguresHeading, header, rowsOf(c.own));
    out += "<h2>Both runs' histograms</h2>\n<div class=\"row\">\n";
    for (const TimeFigure& t : timeFigures()) {
        const Histogram& before = t.histogram.of(base.figures);
        const Histogram& now = t.histogram.of(current.figures);
        // A figure is skipped only when neither run measured it. If just one did, its chart stays,
        // as the missing side is itself a difference.
        if (before.count() == 0 && now.count() == 0) continue;
        const std::string label = t.request ? "answer to " + t.label : t.label;
        const char* unit = t.unit == Unit::Ms ? " (ms)" : t.unit == Unit::BasisPoints ? " (%)" : "";
        out += svgLineChart({label + unit, "share of the samples at or below (%)",
                             {distribution("baseline", before, t.unit, true), distribution("current", now, t.unit, false)}});
    }
    return out + "</div>\n</body>\n</html>\n";
}

// Serves a finished run and one still going on: summary.complete decides on the "Cut short" line
// and on whether the thresholds are worded as a verdict so far.
std::string htmlReport(const std::string& title, const RunSummary& summary, const Timeline& timeline,
                       const std::vector<ThresholdResult>& results) {
    std::string out = pageStart(title);
    if (!summary.complete) {
        out += format("<p>Cut short: the first %.1f s of a run that had not ended when this page was written.</p>\n",
                      seconds(summary.durationMs));
    }
    // An empty reason means the run is valid. The paragraph stands above the figures, so the
    // reader meets the doubt before the numbers.
    if (const std::string why = summary.whyNotValid(); !why.empty()) {
        out += "<p><strong>Not valid:</strong> " + escapeMarkup(scheduleMissedLine(why, summary.cpu)) + ".</p>\n";
    }
    out += format("<p>Duration %.1f s, %llu bots.</p>\n", seconds(summary.durationMs),
                  static_cast<unsigned long long>(summary.fleet.bots));
    // A single run needs no column headings, so the header is empty and the setup table has only
    // its labelled rows.
    out += "<div class=\"row\">\n" + thresholdsTable(results, !summary.complete) +
           setupTable({&summary}, {}) + "</div>\n";
    if (const auto& broke = summary.shape.breakingPoint) {
        out += "<p><strong>Breaking point</strong> (--stop-on-fail): " + escapeMarkup(broke->text()) + ".</p>\n";
    }
    out += "<h2>Summary</h2>\n" + summaryTables(summary);
    out += networkTables(summary.figures);
    out += shapeTables(summary.shape);
    out += "<h2>Over the run</h2>\n" + plots(timeline, summary.shape);
    return out + "</body>\n</html>\n";
}

}  // namespace kel
