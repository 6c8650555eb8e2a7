// The HTML report: read back by a real parser (tests/check_html_report.py),
// which refuses a page that is not well-formed or would load anything, and
// prints the page's title, table rows and plots for the checks below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "protocol/catalogue.h"
#include "stats/html_report.h"
#include "stats/summary_json.h"
#include "stats/svg_chart.h"
#include "stats/thresholds.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel {
namespace {

using Points = std::vector<std::pair<double, double>>;

struct Plot {
    std::vector<std::string> texts;
    std::vector<Points> lines;
    Points dots;
    Points bands;                     // from, to
    std::vector<std::string> dashes;  // "ARRAY OFFSET" of each dashed line
};

struct Checked {
    int exitCode = -1;
    std::string problems;
    std::vector<std::string> lines;  // title:, h1:, row: ...
    std::vector<Plot> plots;

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

Points parsePoints(const std::string& text) {
    Points points;
    std::istringstream in(text);
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) points.emplace_back(x, y);
    return points;
}

std::vector<std::string> split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(by, start)) != std::string::npos; start = at + by.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

Checked check(const std::string& html) {
    const test::TempFile file(html);
    const test::RunResult checked = test::checkHtmlReport(file.path());
    Checked c;
    c.exitCode = checked.exitCode;
    c.problems = checked.err;
    for (const std::string& line : test::splitLines(checked.out)) {
        if (line.rfind("svg: ", 0) == 0) {
            c.plots.push_back({split(line.substr(5), " | "), {}, {}, {}, {}});
        } else if (line.rfind("line: ", 0) == 0 && !c.plots.empty()) {
            c.plots.back().lines.push_back(parsePoints(line.substr(6)));
        } else if (line.rfind("dot: ", 0) == 0 && !c.plots.empty()) {
            c.plots.back().dots.push_back(parsePoints(line.substr(5)).at(0));
        } else if (line.rfind("dash: ", 0) == 0 && !c.plots.empty()) {
            c.plots.back().dashes.push_back(line.substr(6));
        } else if (line.rfind("band: ", 0) == 0 && !c.plots.empty()) {
            c.plots.back().bands.push_back(parsePoints(line.substr(6)).at(0));
        } else {
            c.lines.push_back(line);
        }
    }
    return c;
}

bool mentions(const Plot& plot, const std::string& text) {
    return std::find(plot.texts.begin(), plot.texts.end(), text) != plot.texts.end();
}

TEST(HtmlReportCheck, RefusesPagesThatAreBrokenOrLoadSomething) {
    const auto page = [](const std::string& body) {
        return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head><body>" + body +
               "</body></html>\n";
    };
    const struct {
        std::string html;
        bool ok;
    } cases[] = {
        {page("<p>x</p><a href=\"#top\">top</a>"), true},
        {page("<svg viewBox=\"0 0 10 10\"><polyline points=\"1,1 9,9\"/></svg>"), true},
        {page("<p>x"), false},
        {page("<b><i>x</b></i>"), false},
        {page("<p>x</p></div>"), false},
        {page("<script>1</script>"), false},
        {page("<a href=\"other.html\">x</a>"), false},
        {page("<div style=\"background:url(x.png)\"></div>"), false},
        {page("<p>see http://example.org/</p>"), false},
        {page("<p>see https://example.org/</p>"), false},
        {page("<p>/srv/http/build/kel_bot --count 2</p>"), true},
        {page("<svg viewBox=\"0 0 10 10\"><line x1=\"1\"></svg>"), false},
        {page("<svg viewBox=\"0 0 10 10\"><polyline points=\"1,1 12,5\"/></svg>"), false},
        {"<html><head><title>t</title></head><body></body></html>", false},
    };
    for (const auto& c : cases) {
        const Checked result = check(c.html);
        EXPECT_EQ(result.exitCode, c.ok ? 0 : 1) << c.html << "\n" << result.problems;
        EXPECT_EQ(result.problems.empty(), c.ok) << c.html;
    }
}

TEST(HtmlReportTest, ShowsTheTitleAsTextTheFiguresInTablesAndEveryPlot) {
    RunSummary s;
    s.durationMs = 10400;
    s.fleet.bots = 20;
    s.fleet.byPhase = {1, 0, 2, 15, 1, 1};
    s.fleet.filesOk = 7;
    s.fleet.filesBad = 1;
    for (uint64_t v : {10, 20, 30}) s.figures.welcomeMs.add(v);
    s.figures.connectFailures = 4;
    s.figures.reconnects = 2;
    s.figures.rejectedByCode[7] = 2;
    for (int i = 0; i < 1234; ++i) s.figures.sent(msg::PlayerState, 40);
    s.figures.sent(msg::LobbyRequest, 10);
    for (uint64_t v : {10, 20, 30}) s.figures.answerMs[indexOf(Request::Take)].add(v);
    s.figures.stillWaiting[indexOf(Request::Take)] = 1;

    // PlayerStates at 400 a second, then 200, at uneven intervals: the plot
    // must show two flat levels.
    Timeline timeline;
    uint64_t sent = 0, ms = 0;
    for (const auto& [step, rate] : std::initializer_list<std::pair<uint64_t, uint64_t>>{
             {1000, 0}, {1000, 400}, {1500, 400}, {500, 400}, {2000, 400}, {1000, 200}, {300, 200}, {1700, 200},
             {1000, 200}}) {
        ms += step;
        sent += rate * step / 1000;
        TimelinePoint p;
        p.ms = ms;
        p.byPhase = {20 - ms / 1000, 0, 1, ms / 1000 - 1, 0, 0};
        p.playerStates = sent;
        p.rttP50Ms = 9;
        p.rttP99Ms = 40;
        p.connect = p.welcome = {1, ms / 100, ms / 100};
        // Take answers in the first five seconds only, slower as bots enter.
        if (ms <= 5000) p.answers[indexOf(Request::Take)] = p.allAnswers = {4, ms / 100, ms / 50};
        p.linkDrops = ms / 3000;
        p.timeouts = ms / 4000;
        p.stalled = ms == 4000 ? 12 : 0;
        timeline.points.push_back(p);
    }
    // Two stall episodes, the second 15 ms long.
    timeline.stalls = {{3800, 4300, 480, 12}, {7000, 7015, 15, 1}};

    const std::string title = "kel_bot 0.1: 20 bot(s) -> <b>&\"host'</b>\x1b[2J\xff, 10 s";
    const std::string html = htmlReport(title, s, timeline);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    const Checked c = check(html);
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    const std::string shown = "kel_bot 0.1: 20 bot(s) -> <b>&\"host'</b>\\x1b[2J\\xff, 10 s";
    for (const std::string& line : {
             "title: " + shown,
             "h1: " + shown,
             std::string("row: all | 20"),
             std::string("row: in world | 15"),
             std::string("row: link dropped | 1"),
             std::string("row: were welcomed | 3"),
             std::string("row: failed to connect | 4"),
             std::string("row: reconnected | 2"),
             std::string("row: rejected, code 7 | 2"),
             std::string("row: web UI files bad | 1"),
             std::string("row: lobby requests | 1"),
             std::string("row: start to Welcome | 3 | 20 | 30 | 30 | 30"),
             std::string("row: reconnect to Welcome | 0 | - | - | - | -"),
             std::string("row: take | 3 | 20 | 30 | 30 | 30"),
             std::string("row: unanswered 0, and 1 still waiting at the end (take 1)"),
             std::string("row: PlayerState | 1234 | 48 | 0 | 0"),
             std::string("row: all | 1235 | 48 | 0 | 0"),
             std::string("p: Duration 10.4 s, 20 bots."),
         }) {
        EXPECT_TRUE(c.has(line)) << line;
    }
    EXPECT_EQ(html.find("Cut short"), std::string::npos);
    // Written while the run went on, the page says so before its figures.
    s.complete = false;
    const Checked cut = check(htmlReport(title, s, timeline));
    ASSERT_EQ(cut.exitCode, 0) << cut.problems;
    const auto at = [&](const std::string& line) { return std::find(cut.lines.begin(), cut.lines.end(), line); };
    EXPECT_LT(at("p: Cut short: the first 10.4 s of a run that had not ended when this page was written."),
              at("p: Duration 10.4 s, 20 bots."));
    EXPECT_NE(at("p: Duration 10.4 s, 20 bots."), cut.lines.end());
    EXPECT_FALSE(c.has("row: rejections | none"));
    EXPECT_FALSE(c.has("row: hello | 0 | - | - | - | -"));

    ASSERT_EQ(c.plots.size(), 10u);
    const Plot& phases = c.plots[0];
    EXPECT_EQ(phases.texts.at(0), "Bots by state");
    // The states that stayed at 0 all along (connected, link dropped,
    // finished) are one line, the legend naming them together.
    for (const std::string name : {"connecting", "connected", "= link dropped", "= finished", "welcomed", "in world"}) {
        EXPECT_TRUE(mentions(phases, name)) << name;
    }
    EXPECT_EQ(phases.lines.size(), 4u);
    EXPECT_TRUE(phases.dashes.empty());
    for (const Points& line : phases.lines) EXPECT_EQ(line.size(), timeline.points.size());

    const Plot& rate = c.plots[1];
    ASSERT_EQ(rate.lines.size(), 1u);
    const Points& points = rate.lines[0];
    ASSERT_EQ(points.size(), timeline.points.size() - 1);
    std::set<double> levels;
    for (const auto& p : points) levels.insert(p.second);
    ASSERT_EQ(levels.size(), 2u) << "400 and 200 a second";
    EXPECT_EQ(points[0].second, points[3].second);
    EXPECT_EQ(points[4].second, points[7].second);
    EXPECT_LT(points[0].second, points[4].second) << "400 a second is drawn above 200";

    for (const Plot& plot : c.plots) EXPECT_FALSE(mentions(plot, "no data")) << plot.texts.at(0);
    EXPECT_EQ(c.plots[2].lines.size(), 2u);
    // Connects and Welcomes took the same times here: one line named four ways.
    EXPECT_EQ(c.plots[4].texts.at(0), "Start to connect and to Welcome, reconnect to Welcome (ms), each second");
    EXPECT_EQ(c.plots[4].lines.size(), 1u);
    for (const char* name : {"connect p50", "= connect p99", "= Welcome p50", "= Welcome p99"}) {
        EXPECT_TRUE(mentions(c.plots[4], name)) << name;
    }
    EXPECT_FALSE(mentions(c.plots[4], "reconnect p50")) << "no reconnection: nothing to name";

    // Answers: a line for each kind of request sent, over the seconds that had some.
    for (const size_t i : {5, 6}) {
        const Plot& answers = c.plots[i];
        EXPECT_EQ(answers.texts.at(0), i == 5 ? "Answer p50 (ms), each second" : "Answer p99 (ms), each second");
        EXPECT_TRUE(mentions(answers, "take"));
        EXPECT_FALSE(mentions(answers, "hello"));
        ASSERT_EQ(answers.lines.size(), 1u);
        EXPECT_EQ(answers.lines[0].size(), 4u) << "the points at 1, 2, 3.5 and 4 s";
    }
    // The time axis spans the run (its p99s, 0 to 80, have no tick 10), though the answers stop early.
    EXPECT_TRUE(mentions(c.plots[6], "10"));

    // Deliberate drops are not errors; the errors that stayed 0 are one solid
    // line, and where the timeouts ran along it (their first 3.5 s) both are
    // dashed, each in its own slot, so that neither hides the other.
    const Plot& errors = c.plots[7];
    EXPECT_EQ(errors.texts.at(0), "Errors so far");
    EXPECT_EQ(std::vector<std::string>(errors.texts.end() - 5, errors.texts.end()),
              (std::vector<std::string>{"connect failures", "= server disconnects", "= rejections", "= bad files",
                                        "timeouts"}));
    EXPECT_FALSE(mentions(errors, "dropped"));
    ASSERT_EQ(errors.lines.size(), 4u);
    EXPECT_EQ(errors.dashes, (std::vector<std::string>{"6,6 0", "6,6 6"}));
    EXPECT_EQ(errors.lines[0], errors.lines[2]) << "the stretch both run along";
    EXPECT_EQ(errors.lines[0].size(), 3u);
    EXPECT_EQ(errors.lines[1].size() + errors.lines[3].size(), 2 * (timeline.points.size() - 2));
    const Plot& drops = c.plots[8];
    EXPECT_EQ(drops.texts.at(0), "Links dropped on purpose (--drop-link) so far");
    EXPECT_EQ(drops.lines.size(), 4u) << "both lines: the first second together, dashed, then each its own";
    EXPECT_EQ(drops.dashes.size(), 2u);
    // Counts have whole-number ticks: timeouts reach 2, ticks 0, 1 and 2.
    for (const Plot* plot : {&errors, &drops, &c.plots[0], &c.plots[3]}) {
        for (const std::string& text : plot->texts) {
            EXPECT_EQ(text.find('.'), std::string::npos) << plot->texts.at(0) << ": " << text;
        }
    }

    // The load curve: a dot a second with samples, at the bots in the world then.
    const Plot& load = c.plots[9];
    EXPECT_EQ(load.texts.at(0), "Load curve: p99 (ms) against bots in the world");
    EXPECT_TRUE(mentions(load, "bots in the world"));
    EXPECT_TRUE(load.lines.empty());
    EXPECT_EQ(load.dots.size(), 4u + timeline.points.size()) << "4 seconds of answers, every second's round trip";

    // The stall episodes shade the round trip and the stalled bots, in order,
    // the short one still visible; the stalled bots rise in the first.
    const Plot& stalled = c.plots[3];
    EXPECT_EQ(stalled.texts.at(0), "Bots stalled: waiting, the server silent");
    ASSERT_EQ(stalled.lines.size(), 1u);
    for (const Plot* plot : {&c.plots[2], &stalled}) {
        EXPECT_TRUE(mentions(*plot, "stall episodes")) << plot->texts.at(0);
        ASSERT_EQ(plot->bands.size(), 2u) << plot->texts.at(0);
        const auto [from, to] = plot->bands[0];
        EXPECT_LT(from, to);
        EXPECT_LT(to, plot->bands[1].first);
        EXPECT_GE(plot->bands[1].second - plot->bands[1].first, 1.0);
    }
    const auto peak = std::min_element(stalled.lines[0].begin(), stalled.lines[0].end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_GT(peak->first, stalled.bands[0].first);
    EXPECT_LT(peak->first, stalled.bands[0].second);
    for (size_t i : {0, 1, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(c.plots[i].bands.empty()) << c.plots[i].texts.at(0);
}

// At the top of the page, before any figure: the thresholds' verdicts and
// what ran, every text escaped as the command line, the plan or a server
// may hold anything; and each network's figures as the summary's block.
TEST(HtmlReportTest, SaysTheVerdictsAndWhatRanAtTheTopAndEachNetwork) {
    RunSummary s;
    s.durationMs = 10000;
    s.fleet.bots = 4;
    s.server = "127.0.0.1:28970";
    // \xff, not UTF-8, comes back from the figures file as U+FFFD.
    s.setup = {{"build/kel_bot", "--chat", "<b>hi</b> it's", "--name", "\x1b[2J\xff", "--count", "4"},
               "box<&>",
               "plan<1>.toml",
               "count = 4 # <b>\n\x1b[2J\n"};
    for (uint64_t v : {100, 200, 273}) s.figures.answerMs[indexOf(Request::Take)].add(v);
    for (int i = 0; i < 4; ++i) s.figures.welcomeMs.add(20);
    NetworkFigures net{"4g,loss=5%", 3};
    for (uint64_t v : {40, 50, 70}) net.rttMs.add(v);
    net.lossBasisPoints.add(120);
    net.tally.up = {1000, 9, 1, 2, 992, 50000, 4960000, 48000};
    net.answerMs[indexOf(Request::Take)].add(60);
    s.figures.networks.push_back(net);
    RunSummary base = s;
    base.figures.answerMs[indexOf(Request::Take)] = {};
    base.figures.answerMs[indexOf(Request::Take)].add(100);
    std::vector<Threshold> thresholds;
    for (const char* text : {"take_p99<=150ms", "welcomed>=99%", "take_p99<=+10%"}) {
        std::string error;
        thresholds.push_back(*parseThreshold(text, error));
    }
    const std::vector<ThresholdResult> results = judgeThresholds(thresholds, s, &base);
    s.shape.breakingPoint = BreakingPoint{30, 35, 12000, "take_p99", 273, " ms", "take_p99<=150ms"};
    // The page of a figures file read back shows the same run.
    std::string error;
    const std::optional<RunSummary> read = fromJson(toJson(s), error);
    ASSERT_TRUE(read) << error;
    const std::string html = htmlReport("run", *read, {}, results);
    EXPECT_EQ(html.find("<b>hi"), std::string::npos);
    const Checked c = check(html);
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    const auto at = [&](const std::string& line) {
        const auto it = std::find(c.lines.begin(), c.lines.end(), line);
        EXPECT_NE(it, c.lines.end()) << line;
        return it - c.lines.begin();
    };
    const auto verdicts = at("caption: Thresholds: 2 of 3 failed");
    EXPECT_LT(at("p: Duration 10.0 s, 4 bots."), verdicts);
    EXPECT_EQ(verdicts + 1, at("row: threshold | result | measured | baseline"));
    EXPECT_EQ(verdicts + 2, at("row: take_p99<=150ms | FAIL | 273 ms | "));
    EXPECT_EQ(verdicts + 3, at("row: welcomed>=99% | pass | 100% | "));
    EXPECT_EQ(verdicts + 4, at("row: take_p99<=+10% | FAIL | 273 ms | 100 ms"));
    const auto setup = at("caption: The run");
    EXPECT_EQ(setup + 1,
              at("row: command line | build/kel_bot --chat '<b>hi</b> it'\\''s' --name '\\x1b[2J\xef\xbf\xbd' --count 4"));
    EXPECT_EQ(setup + 2, at("row: plan | plan<1>.toml"));
    EXPECT_EQ(setup + 3, at("row: kel_bot | kel_bot " KEL_VERSION));
    EXPECT_EQ(setup + 4, at("row: server | 127.0.0.1:28970"));
    EXPECT_EQ(setup + 5, at("row: ran on | box<&>"));
    EXPECT_EQ(setup + 6, at("summary: The plan plan<1>.toml"));
    EXPECT_EQ(setup + 7, at("pre: count = 4 # <b>\\n\\x1b[2J\\n"));
    EXPECT_LT(setup, at("caption: Bots at the end"));
    EXPECT_LT(setup, at("p: Breaking point (--stop-on-fail): held 30 bots in the world; at 35 (12 s) take_p99 "
                        "reached 273 ms (threshold take_p99<=150ms)."));
    EXPECT_LT(at("p: Breaking point (--stop-on-fail): held 30 bots in the world; at 35 (12 s) take_p99 "
                 "reached 273 ms (threshold take_p99<=150ms)."),
              at("caption: Bots at the end"));
    const auto nets = at("caption: Each network");
    EXPECT_LT(at("caption: Messages"), nets);
    EXPECT_EQ(nets + 2, at("row: 4g,loss=5% | 3 | 50 | 70 | 1.20 | 0 | 1 | 60 | 60"));
    const auto ways = at("caption: Their links each way");
    EXPECT_EQ(ways + 1, at("row:  | datagrams | dropped by --net | dropped (%) | duplicated | reordered | "
                           "added on average (ms) | added at most (ms)"));
    EXPECT_EQ(ways + 2, at("row: 4g,loss=5% up | 1000 | 9 | 0.9 | 1 | 2 | 5.0 | 48.0"));
    EXPECT_EQ(ways + 3, at("row: 4g,loss=5% down | 0 | 0 | 0.0 | 0 | 0 | 0.0 | 0.0"));

    // Written while the run goes on, the verdicts are those so far; without
    // thresholds the page says there are none; without --net, no networks.
    s.complete = false;
    s.figures.networks.clear();
    const Checked cut = check(htmlReport("run", s, {}, judgeThresholds({thresholds[0]}, s, nullptr)));
    EXPECT_TRUE(cut.has("caption: Thresholds: 1 of 1 failed so far (judged again at the end of the run)"));
    EXPECT_FALSE(cut.has("caption: Each network"));
    const Checked none = check(htmlReport("run", RunSummary{}, {}, {}));
    EXPECT_TRUE(none.has("p: No thresholds (--threshold) to judge the run by."));
    EXPECT_TRUE(none.has("row: command line | not known (several runs merged, or an earlier kel_bot)"));
    EXPECT_TRUE(none.has("row: plan | none"));

    // The comparison page says the same at its top, for both runs.
    base.setup.commandLine = {"kel_bot", "--count", "4"};
    const Checked compared = check(comparisonReport("compared", compareRuns(base, *read, "a.json", "b.json"), base,
                                                    *read, results));
    ASSERT_EQ(compared.exitCode, 0) << compared.problems;
    EXPECT_TRUE(compared.has("row: take_p99<=+10% | FAIL | 273 ms | 100 ms"));
    EXPECT_TRUE(compared.has("row:  | baseline a.json | current b.json"));
    EXPECT_TRUE(compared.has("row: command line | kel_bot --count 4 | build/kel_bot --chat '<b>hi</b> it'\\''s' "
                             "--name '\\x1b[2J\xef\xbf\xbd' --count 4"));
    EXPECT_TRUE(compared.has("row: ran on | box<&> | box<&>"));
    EXPECT_TRUE(compared.has("row: plan | plan<1>.toml | plan<1>.toml"));
}

TEST(HtmlReportTest, ShortTimelinesGiveNoDataOrSinglePointsInAValidPage) {
    TimelinePoint zero;
    zero.ms = 1000;
    TimelinePoint later = zero;
    later.ms = 2000;
    const struct {
        Timeline timeline;
        std::vector<size_t> linesPerPlot, dotsPerPlot;
    } cases[] = {
        {{}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Every state, every error and both drop counts at 0: one dot or line each plot.
        {{{zero}}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0, 1, 1, 0}},
        {{{zero, later}}, {1, 0, 0, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Checked result = check(htmlReport("run", RunSummary{}, c.timeline));
        ASSERT_EQ(result.exitCode, 0) << result.problems;
        EXPECT_TRUE(result.has("row: rejections | none"));
        ASSERT_EQ(result.plots.size(), 10u);
        for (size_t i = 0; i < 10; ++i) {
            const Plot& plot = result.plots[i];
            EXPECT_EQ(plot.lines.size(), c.linesPerPlot[i]) << c.timeline.points.size() << " points, " << plot.texts.at(0);
            EXPECT_EQ(plot.dots.size(), c.dotsPerPlot[i]) << c.timeline.points.size() << " points, " << plot.texts.at(0);
            const bool empty = plot.lines.empty() && plot.dots.empty();
            EXPECT_EQ(mentions(plot, "no data"), empty) << c.timeline.points.size() << " points, " << plot.texts.at(0);
        }
    }
}

// A plot of times draws only the seconds that had samples: a stretch of
// seconds in a row is a line, a second alone a dot, and nothing joins them
// across the seconds between.
TEST(HtmlReportTest, DrawsTimesOnlyWhereThereWereSamples) {
    const struct {
        std::vector<uint64_t> sampled;  // the seconds with take answers, of 1 to 10
        std::vector<size_t> lines;      // the points of each line
        size_t dots;
    } cases[] = {
        {{1, 2, 3}, {3}, 0},
        {{1, 2, 5, 6, 7, 9}, {2, 3}, 1},
        {{4}, {}, 1},
        {{1, 3, 5}, {}, 3},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10}, 0},
    };
    for (const auto& c : cases) {
        Timeline timeline;
        for (uint64_t second = 1; second <= 10; ++second) {
            TimelinePoint p;
            p.ms = second * 1000;
            p.byPhase[static_cast<size_t>(LinkPhase::InWorld)] = second;
            const bool sampled = std::find(c.sampled.begin(), c.sampled.end(), second) != c.sampled.end();
            if (sampled) p.answers[indexOf(Request::Take)] = p.allAnswers = {2, 10 * second, 20 * second};
            // The round trip, of the connected bots, breaks where the answers do.
            if (sampled) p.rttP50Ms = p.rttP99Ms = static_cast<uint32_t>(second);
            timeline.points.push_back(p);
        }
        const Checked page = check(htmlReport("run", RunSummary{}, timeline));
        ASSERT_EQ(page.exitCode, 0) << page.problems;
        for (const size_t i : {2, 5, 6}) {
            const Plot& plot = page.plots.at(i);
            std::vector<size_t> lines;
            for (const Points& line : plot.lines) lines.push_back(line.size());
            // Equal p50 and p99 round trips are one line.
            EXPECT_EQ(lines, c.lines) << plot.texts.at(0) << ", " << c.sampled.size() << " seconds sampled";
            EXPECT_EQ(plot.dots.size(), c.dots) << plot.texts.at(0) << ", " << c.sampled.size() << " seconds sampled";
        }
    }
}

// Reconnections show beside the first connections; the load curve of a
// fleet that stayed at one size says so, that of a ramp does not.
TEST(HtmlReportTest, ShowsReconnectionsAndSaysWhenTheLoadCurveIsOneColumn) {
    const struct {
        uint64_t ramp;  // bots added each second, after the first 20
        std::string note;
    } cases[] = {
        {0, "20 bots for 10 of 10 s: ramp up (--stages) for a curve"},
        {5, ""},
    };
    for (const auto& c : cases) {
        Timeline timeline;
        for (uint64_t second = 1; second <= 10; ++second) {
            TimelinePoint p;
            p.ms = second * 1000;
            p.byPhase[static_cast<size_t>(LinkPhase::InWorld)] = 20 + c.ramp * second;
            p.rttP50Ms = p.rttP99Ms = 30;
            if (second == 6) p.reconnect = {3, 180, 250};
            timeline.points.push_back(p);
        }
        const Checked page = check(htmlReport("run", RunSummary{}, timeline));
        ASSERT_EQ(page.exitCode, 0) << page.problems;
        const Plot& connects = page.plots.at(4);
        EXPECT_TRUE(mentions(connects, "reconnect p50"));
        EXPECT_EQ(connects.dots.size(), 2u) << "the p50 and p99 of the reconnections in the sixth second";
        const Plot& load = page.plots.at(9);
        EXPECT_EQ(load.texts.at(0), "Load curve: p99 (ms) against bots in the world");
        EXPECT_EQ(load.texts.at(1) == c.note, !c.note.empty()) << load.texts.at(1);
        EXPECT_EQ(std::count_if(load.texts.begin(), load.texts.end(),
                                [](const std::string& t) { return t.find("ramp up") != std::string::npos; }),
                  c.note.empty() ? 0 : 1);
    }
}

// Equal lines are one, named together in the legend right under it, in the
// order of the lines; a stretch that two lines share is dashed in turn.
TEST(SvgChartTest, EqualLinesAreOneAndASharedStretchIsDashedInTurn) {
    const Points a = {{0, 0}, {1, 0}, {2, 5}}, b = {{0, 0}, {1, 0}, {2, 9}};
    const std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>t</title></head><body>" +
                             svgLineChart({"t", "x", {{"a", a}, {"b", b}, {"a too", a}}}) + "</body></html>\n";
    const Checked c = check(html);
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    ASSERT_EQ(c.plots.size(), 1u);
    const Plot& plot = c.plots[0];
    EXPECT_EQ(std::vector<std::string>(plot.texts.end() - 3, plot.texts.end()),
              (std::vector<std::string>{"a", "= a too", "b"}));
    ASSERT_EQ(plot.lines.size(), 4u) << "a and b: the first segment together, then each its own";
    EXPECT_EQ(plot.dashes, (std::vector<std::string>{"6,6 0", "6,6 6"}));
    EXPECT_EQ(plot.lines[0], plot.lines[2]);
    EXPECT_NE(plot.lines[1], plot.lines[3]);
}

TEST(SvgChartTest, AxesHoldZeroAndEveryValueInAFewRoundSteps) {
    const struct {
        double lo, hi;
        std::vector<double> ticks;
        bool whole = false;
    } cases[] = {
        {0, 0, {0, 0.25, 0.5, 0.75, 1}},
        {0, 60, {0, 20, 40, 60}},
        {1, 61, {0, 20, 40, 60, 80}},
        {5, 7, {0, 2, 4, 6, 8}},
        {0, 38000, {0, 10000, 20000, 30000, 40000}},
        {-3, 10, {-5, 0, 5, 10}},
        {0, 0.003, {0, 0.001, 0.002, 0.003}},
        {0, 9, {0, 2.5, 5, 7.5, 10}},
        {0, 9, {0, 5, 10}, true},
        {0, 0, {0, 1}, true},
        {0, 3, {0, 1, 2, 3}, true},
        {0, 90, {0, 25, 50, 75, 100}, true},
    };
    for (const auto& c : cases) {
        const Axis axis = niceAxis(c.lo, c.hi, c.whole);
        ASSERT_EQ(axis.ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            EXPECT_NEAR(axis.ticks[i], c.ticks[i], 1e-12) << c.lo << ".." << c.hi;
        }
        EXPECT_EQ(axis.lo, axis.ticks.front());
        EXPECT_EQ(axis.hi, axis.ticks.back());
    }
}

TEST(HtmlReportLive, ARunWritesAValidSelfContainedReport) {
    test::LiveServer live;
    const test::TempFile report("");
    const test::RunResult r = test::runBot(
        std::vector<std::string>{"--port", live.port(), "--count", "3", "--seconds", "3", "--report", report.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(report.path());
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Checked c = check(html);
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    EXPECT_TRUE(c.has("title: kel_bot 0.1.87-alpha: 3 bot(s) -> 127.0.0.1:" + live.port() + ", 3 s"));
    EXPECT_TRUE(c.has("row: in world | 3"));
    ASSERT_EQ(c.plots.size(), 10u);
    EXPECT_FALSE(c.plots[0].lines.empty());  // bots by state, a point a second
    EXPECT_TRUE(mentions(c.plots[6], "hello")) << "the Welcomes answer the Hellos";
    EXPECT_FALSE(c.plots[9].dots.empty()) << "the load curve";
    EXPECT_EQ(r.err, "kel_bot: report written to " + report.path() + "\n");

    const test::RunResult unwritable =
        test::runBot(std::vector<std::string>{"--port", live.port(), "--report", "/nonexistent/r.html"});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_EQ(unwritable.err.rfind("kel_bot: --report cannot write /nonexistent/r.html", 0), 0u) << unwritable.err;
}

// A run over worker processes: one page of the whole fleet, its timeline made
// each second from the shards' merged figures.
TEST(HtmlReportLive, AWorkersRunWritesOneReportOfTheWholeFleet) {
    test::LiveServer live;
    const test::TempFile report("");
    const test::RunResult r = test::runBot(std::vector<std::string>{
        "--port", live.port(), "--workers", "2", "--count", "6", "--seconds", "3", "--report", report.path()}, 30000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(report.path());
    const Checked c = check(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    EXPECT_TRUE(c.has("title: kel_bot 0.1.87-alpha: 6 bot(s) -> 127.0.0.1:" + live.port() + ", 3 s"));
    EXPECT_TRUE(c.has("row: in world | 6"));
    EXPECT_TRUE(c.has("row: were welcomed | 6"));
    ASSERT_EQ(c.plots.size(), 10u);
    ASSERT_GE(c.plots[0].lines.size(), 1u);
    EXPECT_GE(c.plots[0].lines[0].size(), 2u) << "bots by state, a point a second";
    EXPECT_TRUE(mentions(c.plots[6], "hello")) << "the Welcomes answer the Hellos";
    EXPECT_FALSE(c.plots[9].dots.empty()) << "the load curve";
    // The load curve counts the fleet's bots in the world, not one worker's.
    EXPECT_TRUE(std::any_of(c.plots[9].texts.begin(), c.plots[9].texts.end(),
                            [](const std::string& t) { return t.rfind("6 bots for ", 0) == 0; }))
        << test::splitLines(test::checkHtmlReport(report.path()).out).back();
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err, "kel_bot: report written to " + report.path() + "\n");
}

// A run that failed a threshold says so at the top of its page, with the
// command line that ran it, the machine, and each network of --net.
TEST(HtmlReportLive, APageSaysWhyItsRunFailedAndWhatRan) {
    testserver::Options slow;
    slow.answerDelayMs = 30;
    test::LiveServer live(slow);
    const test::TempFile report("");
    // A chat line of one long word, which the page must wrap to show.
    const test::TempFile plan("count = 2  # two <bots>\nseconds = 2\n");
    const std::vector<std::string> args = {"--port", live.port(), "--plan", plan.path(), "--net", "4g",
                                           "--threshold", "hello_p99<=1ms", "--chat", std::string(300, 'x'),
                                           "--report", report.path()};
    const test::RunResult r = test::runBot(args);
    ASSERT_EQ(r.exitCode, 3) << r.err;
    std::ifstream in(report.path());
    const Checked c = check(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_EQ(c.exitCode, 0) << c.problems;
    const auto starting = [&](const std::string& prefix) {
        return std::count_if(c.lines.begin(), c.lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(c.has("caption: Thresholds: 1 of 1 failed"));
    EXPECT_EQ(starting("row: hello_p99<=1ms | FAIL | "), 1);
    std::string words;
    for (const std::string& a : args) words += " " + (a == "hello_p99<=1ms" ? "'" + a + "'" : a);
    const auto command = std::find_if(c.lines.begin(), c.lines.end(), [](const std::string& l) {
        return l.rfind("row: command line | " KEL_BOT_BINARY " ", 0) == 0;
    });
    ASSERT_NE(command, c.lines.end());
    EXPECT_EQ(command->substr(command->size() - std::min(command->size(), words.size())), words) << *command;
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_TRUE(c.has(std::string("row: ran on | ") + host));
    EXPECT_TRUE(c.has("row: server | 127.0.0.1:" + live.port()));
    EXPECT_TRUE(c.has("row: plan | " + plan.path()));
    EXPECT_TRUE(c.has("pre: count = 2  # two <bots>\\nseconds = 2\\n"));
    EXPECT_EQ(starting("row: 4g | 2 | "), 1);
    EXPECT_EQ(starting("row: 4g up | "), 1);

    // Laid out by a real browser, no text of a plot (a legend naming equal
    // lines together) runs out of it, and the page is no wider than its window.
    const test::RunResult browser = test::runTestScript("check_in_browser.py", report.path());
    EXPECT_EQ(browser.exitCode, 0) << browser.out << browser.err;
    EXPECT_EQ(browser.out.rfind("texts: ", 0), 0u) << browser.out;
}

}  // namespace
}  // namespace kel
