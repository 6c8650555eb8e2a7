// Comparing two runs: thresholds that are changes against a baseline, the
// table of every figure, and the files a CI system reads (JUnit XML read
// back by junitparser, Markdown rendered by Python-Markdown, the page).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/request_kind.h"
#include "stats/comparison.h"
#include "stats/html_report.h"
#include "stats/junit.h"
#include "stats/markdown_report.h"
#include "stats/thresholds.h"
#include "tests/support.h"

namespace kel {
namespace {

// Picks the histogram of answers to Take out of answerMs, the source of the take_p50 to take_max
// figures in these tests.
constexpr size_t kTake = indexOf(Request::Take);

// A run of `bots` bots of which `welcomed` were welcomed, with the given take times.
RunSummary run(uint64_t bots, uint64_t welcomed, std::vector<uint64_t> takeMs = {}, uint64_t rejected = 0) {
    RunSummary s;
    // The same length for all runs made here, so that comparing two of them gives no note about
    // length unless a test changes it.
    s.durationMs = 10000;
    s.fleet.bots = bots;
    // There is no counter to set: the number of welcomed bots follows from the number of samples
    // in welcomeMs. All take 20 ms, so the Welcome times never differ between two runs.
    for (uint64_t i = 0; i < welcomed; ++i) s.figures.welcomeMs.add(20);
    for (uint64_t v : takeMs) s.figures.answerMs[kTake].add(v);
    // All rejections go under one code; the "rejected" figure the tests read is the total.
    s.figures.rejectedByCode[3] = rejected;
    return s;
}

TEST(ChangeThresholdTest, ASignMakesAChangeAgainstTheBaseline) {
    // A sign after the operator makes the number a change: with % it is relative to the baseline,
    // with a unit or none it is an amount in the figure's own unit. Times are kept in
    // milliseconds, so +1s becomes 1000. Without a sign the number is a value to reach.
    const struct {
        std::string text;
        Threshold::Against against;
        double value;
        bool percent;
    } cases[] = {
        {"take_p99<=+10%", Threshold::Against::RelativeChange, 10, false},
        {"welcomed>=-1%", Threshold::Against::RelativeChange, -1, false},
        {"take_p99<=+5ms", Threshold::Against::Change, 5, false},
        {"take_p99<=+1s", Threshold::Against::Change, 1000, false},
        {"rejected<=+2", Threshold::Against::Change, 2, false},
        {"welcomed>=99%", Threshold::Against::Value, 99, true},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<Threshold> t = parseThreshold(c.text, error);
        ASSERT_TRUE(t) << c.text << ": " << error;
        EXPECT_EQ(t->against, c.against) << c.text;
        EXPECT_EQ(t->value, c.value) << c.text;
        // Only a percentage without a sign is a share of the bots: welcomed>=99% asks for 99 of
        // 100 bots, while welcomed>=-1% allows 1% fewer than the baseline had.
        EXPECT_EQ(t->shareOfBots, c.percent) << c.text;
        EXPECT_EQ(t->needsBaseline(), c.against != Threshold::Against::Value) << c.text;
    }
    // Refused in turn: two signs, a sign without a number, a unit that is not known, and a time
    // unit on a count.
    for (const char* bad : {"welcomed>=+-1%", "take_p99<=+", "take_p99<=+10kb", "welcomed>=-1ms"}) {
        std::string error;
        EXPECT_FALSE(parseThreshold(bad, error)) << bad;
        EXPECT_NE(error, "") << bad;
    }
}

TEST(ChangeThresholdTest, JudgesTheChangeOfTheFigureAgainstTheBaseline) {
    // The limit is the baseline plus the allowed change, and meeting it exactly passes. With 100
    // ms and +10% the limit is 110 ms: 109 passes, 120 fails. With 200 welcomed and -1% it is 198:
    // 198 passes, 197 fails as -1.5%. From a baseline of 0 no percentage can be given, so the text
    // says "up from 0". Missing samples on either side fail the threshold, with a message that
    // tells which side lacks them.
    const struct {
        std::string text;
        RunSummary base, current;
        std::string failure;  // empty: passes
    } cases[] = {
        {"take_p99<=+10%", run(10, 10, {100}), run(10, 10, {109}), ""},
        {"take_p99<=+10%", run(10, 10, {100}), run(10, 10, {120}), "take_p99<=+10% (was 120 ms against 100 ms, +20.0%)"},
        {"take_p99<=+10%", run(10, 10, {100}), run(10, 10, {50}), ""},
        // 1000 and 1007 ms lie in neighbouring buckets (4 ms wide there): no change.
        {"take_p99<=+0%", run(10, 10, {1000}), run(10, 10, {1007}), ""},
        {"take_p99<=+0%", run(10, 10, {1000}), run(10, 10, {1012}), "take_p99<=+0% (was 1012 ms against 1000 ms, +1.2%)"},
        {"take_p99>=-0%", run(10, 10, {101}), run(10, 10, {100}), ""},
        {"take_p99<=+5ms", run(10, 10, {100}), run(10, 10, {104}), ""},
        {"take_p99<=+5ms", run(10, 10, {100}), run(10, 10, {107}), "take_p99<=+5ms (was 107 ms against 100 ms, +7 ms)"},
        {"welcomed>=-1%", run(200, 200), run(200, 198), ""},
        {"welcomed>=-1%", run(200, 200), run(200, 197), "welcomed>=-1% (was 197 against 200, -1.5%)"},
        {"rejected<=+0%", run(10, 10), run(10, 10), ""},
        {"rejected<=+0%", run(10, 10), run(10, 10, {}, 2), "rejected<=+0% (was 2 against 0, up from 0)"},
        {"rejected<=+2", run(10, 10, {}, 1), run(10, 10, {}, 3), ""},
        {"rejected<=+2", run(10, 10, {}, 1), run(10, 10, {}, 4), "rejected<=+2 (was 4 against 1, +3)"},
        {"take_p99<=+10%", run(10, 10), run(10, 10, {100}), "take_p99<=+10% (no samples in the baseline)"},
        {"take_p99<=+10%", run(10, 10, {100}), run(10, 10), "take_p99<=+10% (no samples)"},
        // A value of its own ignores the baseline.
        {"welcomed>=99%", run(10, 5), run(100, 99), ""},
        {"take_max<=100ms", run(10, 10, {10}), run(10, 10, {120}), "take_max<=100ms (was 120 ms)"},
    };
    for (const auto& c : cases) {
        std::string error;
        const Threshold t = *parseThreshold(c.text, error);
        // The baseline goes in as a pointer because it is optional.
        const std::vector<ThresholdResult> results = judgeThresholds({t}, c.current, &c.base);
        ASSERT_EQ(results.size(), 1u);
        const ThresholdResult& r = results[0];
        EXPECT_EQ(r.passed, c.failure.empty()) << c.text << " " << r.failure;
        EXPECT_EQ(r.failure, c.failure) << c.text;
        // A result carries a baseline value when the threshold is a change and the baseline has
        // the figure. It stays empty for welcomed>=99%, which ignores the baseline, and for
        // take_p99 when the baseline has no take samples.
        EXPECT_EQ(r.baseline.has_value(), t.needsBaseline() && figureOf(t, c.base).has_value()) << c.text;
    }
    std::string error;
    // Called without a baseline, a change threshold fails instead of being skipped, even though
    // the run has a sample.
    EXPECT_EQ(failedThresholds({*parseThreshold("take_p99<=+10%", error)}, run(1, 1, {5})),
              (std::vector<std::string>{"take_p99<=+10% (no baseline to compare with)"}));
}

// The reference points into c.rows, so the Comparison must outlive its use.
const FigureChange& rowNamed(const Comparison& c, const std::string& name) {
    const auto it = std::find_if(c.rows.begin(), c.rows.end(), [&](const FigureChange& r) { return r.name == name; });
    EXPECT_NE(it, c.rows.end()) << name;
    return *it;
}

TEST(ComparisonTest, ShowsTheLargestRegressionsFirstAndChangesWithinPrecisionAsNone) {
    // Three things get worse: rejections go from 0 to 3, take times from 100 to 300 ms, and
    // welcomed bots from 10 to 8.
    RunSummary base = run(10, 10, {100}), current = run(10, 8, {300}, 3);
    // Medians of 10 and 11 ms, one step apart, with the same maximum of 12 ms: one figure within
    // precision and one truly equal.
    for (uint64_t v : {10, 10, 12}) base.figures.connectMs.add(v);
    for (uint64_t v : {11, 11, 12}) current.figures.connectMs.add(v);
    // More reconnects are neither better nor worse, so this row is "changed"; more files_ok below
    // is better.
    base.figures.reconnects = 1;
    current.figures.reconnects = 2;
    base.fleet.filesOk = 4;
    current.fleet.filesOk = 5;
    const Comparison c = compareRuns(base, current, "a.json", "b.json");
    EXPECT_TRUE(c.notes.empty());
    std::vector<std::string> worse;
    for (const FigureChange& r : c.rows) {
        if (r.verdict == FigureChange::Verdict::Worse) worse.push_back(r.name);
    }
    // The order is by relative change. A rise from 0 has no ratio and goes first, then the take
    // times at +200%, then welcomed and its share at -20%. Equal changes keep p50, p90, p99, max
    // in that order.
    EXPECT_EQ(worse, (std::vector<std::string>{"rejected", "take_p50", "take_p90", "take_p99", "take_max", "welcomed",
                                               "welcomed%"}));
    EXPECT_EQ(c.rows.front().name, "rejected");
    EXPECT_EQ(relativeText(c.rows.front()), "new");
    EXPECT_EQ(c.count(FigureChange::Verdict::Better), 1u);
    // The better rows follow straight after the worse ones, so the index worse.size(), here 7, is
    // the first of them.
    EXPECT_EQ(c.rows[worse.size()].name, "files_ok");
    const FigureChange& take = rowNamed(c, "take_p99");
    EXPECT_EQ(valueText(take, take.base), "100 ms");
    EXPECT_EQ(changeText(take), "+200 ms");
    EXPECT_EQ(relativeText(take), "+200.0%");
    const FigureChange& share = rowNamed(c, "welcomed%");
    EXPECT_EQ(valueText(share, share.current), "80.0%");
    // A share changes in points: 100.0% to 80.0% is -20.0 pts. The "%" in the name keeps this row
    // apart from the count "welcomed".
    EXPECT_EQ(changeText(share), "-20.0 pts");
    EXPECT_EQ(verdictText(rowNamed(c, "reconnects")), "changed");
    const FigureChange& connect = rowNamed(c, "connect_p50");
    EXPECT_EQ(valueText(connect, connect.base), "10 ms");
    EXPECT_EQ(valueText(connect, connect.current), "11 ms");
    // Both values are shown as measured, 10 and 11 ms, yet the change reads "0", since the
    // histogram cannot tell a shift this small from none.
    EXPECT_EQ(verdictText(connect), "within precision");
    EXPECT_EQ(changeText(connect), "0");
    // Equal values read "unchanged", a different verdict text from "within precision".
    EXPECT_EQ(verdictText(rowNamed(c, "connect_max")), "unchanged");
    // Times that neither run measured are named once, not shown as rows.
    EXPECT_EQ(std::count(c.unmeasured.begin(), c.unmeasured.end(), "reconnect to Welcome"), 1);
    EXPECT_EQ(std::count_if(c.rows.begin(), c.rows.end(), [](const FigureChange& r) { return r.name == "rtt_p99"; }), 0);
    // The counts match the rows above: seven worse, files_ok better, reconnects changed.
    EXPECT_EQ(comparisonHeadline(c).rfind("7 worse, 1 better, 1 changed, ", 0), 0u) << comparisonHeadline(c);
}

TEST(ComparisonTest, ARunComparedWithItselfHasNothingChanged) {
    RunSummary s = run(20, 19, {5, 80, 200}, 2);
    s.figures.connectMs.add(7);
    const Comparison c = compareRuns(s, s, "a.json", "a.json");
    EXPECT_TRUE(c.notes.empty());
    EXPECT_EQ(c.count(FigureChange::Verdict::Unchanged), c.rows.size());
    // Without a lower bound on the rows, an empty comparison would pass the checks around it.
    EXPECT_GT(c.rows.size(), 30u);
    // The text is checked as well as the verdict, because identical runs must not read "within
    // precision".
    for (const FigureChange& r : c.rows) EXPECT_EQ(verdictText(r), "unchanged") << r.name;
}

// kel_bot's own figures (its loop's work and timing, its sends) say how it
// kept up, not how the server did: shown apart, never better or worse.
TEST(ComparisonTest, ShowsKelBotsOwnFiguresApartAndJudgesThemNot) {
    RunSummary base = run(10, 10), current = run(10, 10);
    // The first time falls and the other two rise, so a verdict of better or worse in either
    // direction would show up.
    const struct {
        Histogram Figures::*field;
        uint64_t before, now;
    } times[] = {{&Figures::passUs, 60, 50}, {&Figures::latenessMs, 1, 9}, {&Figures::stateIntervalMs, 50, 80}};
    for (const auto& t : times) {
        (base.figures.*t.field).add(t.before);
        (current.figures.*t.field).add(t.now);
    }
    current.figures.sendsLost = 7;
    const Comparison c = compareRuns(base, current, "a.json", "b.json");
    EXPECT_EQ(comparisonHeadline(c).rfind("0 worse, 0 better, 0 changed, ", 0), 0u) << comparisonHeadline(c);
    for (const FigureChange& r : c.rows) {
        EXPECT_EQ(verdictText(r), "unchanged") << r.name;
        // Prefixes cover all percentiles of a time at once: "pass_" stands for pass_p50 to
        // pass_max.
        for (const char* own : {"pass_", "lateness_", "interval_", "sends_lost"}) {
            EXPECT_NE(r.name.rfind(own, 0), 0u) << r.name << " is kel_bot's own";
        }
    }
    // c.own is not sorted by the size of the change as c.rows is: the interval, 50 to 80 ms or
    // +60%, stands before the lateness, 1 to 9 ms or +800%.
    std::vector<std::string> own;
    for (const FigureChange& r : c.own) own.push_back(r.name + " " + verdictText(r));
    EXPECT_EQ(own, (std::vector<std::string>{"sends_lost changed", "interval_p50 changed", "interval_p90 changed",
                                             "interval_p99 changed", "interval_max changed", "lateness_p50 changed",
                                             "lateness_p90 changed", "lateness_p99 changed", "lateness_max changed",
                                             "pass_p50 changed", "pass_p90 changed", "pass_p99 changed",
                                             "pass_max changed"}));
    // The loop's work shows its fractions of a millisecond, as the summary does.
    const std::string table = comparisonTable(c);
    const std::string heading = std::string("  ") + kOwnFiguresHeading + ":\n";
    ASSERT_NE(table.find(heading), std::string::npos) << table;
    // The samples are in microseconds: 60 and 50 us show as 0.06 and 0.05 ms, and -10 of 60 is
    // -16.7%. Searching from the heading on proves that the row stands below it. The spacing is
    // part of the check, so a change of column widths must be made here too.
    EXPECT_NE(table.find("\n  pass_p50                  0.06 ms      0.05 ms     -0.01 ms     -16.7%  changed\n",
                         table.find(heading)),
              std::string::npos)
        << table;
}

TEST(ComparisonTest, NotesWhatMakesTwoRunsHardToCompare) {
    // The runs differ in four ways, and each gives one note: the program that counted, a run cut
    // short, the number of bots, and the length.
    RunSummary base = run(10, 10), current = run(20, 20);
    base.program = "";
    current.complete = false;
    current.durationMs = 4000;
    const Comparison c = compareRuns(base, current, "a.json", "b.json");
    // The order of the notes is fixed as well. KEL_VERSION is joined into the literal, so the text
    // follows the version being built.
    EXPECT_EQ(c.notes, (std::vector<std::string>{
                           "the baseline was counted by a kel_bot that does not say which (an earlier one, or several), "
                           "the current run by kel_bot " KEL_VERSION
                           ": a figure one of them does not count shows as 0 or unmeasured there",
                           "b.json is cut short (the first 4.0 s of a run that had not ended): its counts are lower "
                           "than a whole run's",
                           "the runs had different numbers of bots (10 and 20): compare shares rather than counts",
                           "the runs lasted 10.0 s and 4.0 s: counts over a run grow with its length"}));
    const std::string table = comparisonTable(c);
    // The notes come right after the title line, before any figures, each led by "note: ".
    EXPECT_EQ(table.rfind("kel_bot comparison: b.json against the baseline a.json\nnote: the baseline was counted by ", 0),
              0u)
        << table;
}

// Takes the script's result and looks at its stdout; as with rfind at position 0 elsewhere, the
// prefix must start the line.
std::vector<std::string> linesOf(const test::RunResult& r, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : test::splitLines(r.out)) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

TEST(JunitTest, AReaderFindsOneCaseAThresholdWithItsValues) {
    std::string error;
    std::vector<Threshold> thresholds;
    // One threshold of each outcome: a change that fails, a share that passes, and a time with no
    // samples.
    for (const char* text : {"take_p99<=+10%", "welcomed>=99%", "rtt_p99<=80ms"}) thresholds.push_back(*parseThreshold(text, error));
    const RunSummary base = run(10, 10, {100}), current = run(10, 10, {150});
    const test::TempFile file(junitXml(judgeThresholds(thresholds, current, &base), 12.5));
    const test::RunResult r = test::runTestScript("read_junit.py", file.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesOf(r, "suites: "), (std::vector<std::string>{"suites: 3 tests, 2 failures"}));
    // 150 ms against 100 ms is +50%, over the 10% allowed. Values that do not exist are left out
    // rather than written empty: welcomed>=99% has no baseline, and rtt_p99 has neither measured
    // value nor baseline.
    EXPECT_EQ(linesOf(r, "case: "),
              (std::vector<std::string>{
                  "case: take_p99<=+10% | failed | expression=take_p99<=+10% measured=150 ms baseline=100 ms | "
                  "take_p99<=+10% (was 150 ms against 100 ms, +50.0%)",
                  "case: welcomed>=99% | passed | expression=welcomed>=99% measured=100% | ",
                  "case: rtt_p99<=80ms | failed | expression=rtt_p99<=80ms | rtt_p99<=80ms (no samples)"}));
    EXPECT_EQ(linesOf(r, "out: ").at(1), "out: measured: 150 ms");

    // With no thresholds the file must still be one that a reader accepts, with a suite of no
    // tests.
    const test::TempFile none(junitXml({}, 1));
    const test::RunResult empty = test::runTestScript("read_junit.py", none.path());
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(linesOf(empty, "suites: "), (std::vector<std::string>{"suites: 0 tests, 0 failures"}));
    EXPECT_EQ(linesOf(empty, "case: ").size(), 0u);
}

TEST(MarkdownTest, RendersAsTablesWithTheTextAsWritten) {
    std::string error;
    const RunSummary base = run(10, 10, {100}), current = run(10, 9, {150});
    const std::vector<ThresholdResult> results =
        judgeThresholds({*parseThreshold("take_p99<=+10%", error)}, current, &base);
    const Comparison c = compareRuns(base, current, "base_*1*.json", "b.json");
    // Holds characters that mean something in Markdown or HTML: a table bar, emphasis, a tag, a
    // link, a heading, code and a backslash. The baseline's name above adds _ and * for the same
    // reason.
    const std::string title = "kel_bot | *run* <b>[x](y)</b> #1 `z` \\ \x1b";
    const test::TempFile file(markdownReport(title, current, results, &c));
    const test::RunResult r = test::runTestScript("render_markdown.py", file.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = test::splitLines(r.out);
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    // The title must come back from the renderer as it was written, except that the escape
    // character appears as the visible text \x1b. In the tables 9 of 10 bots make 90.0%, which is
    // -10.0 pts, and 150 ms against 100 ms is +50.0%.
    for (const std::string& line : {
             std::string("h2: kel_bot | *run* <b>[x](y)</b> #1 `z` \\ \\x1b"),
             std::string("h3: Thresholds: 1 of 1 failed"),
             std::string("row: threshold | result | measured | baseline"),
             std::string("row: take_p99<=+10% | failed | 150 ms | 100 ms"),
             std::string("h3: Compared with the baseline base_*1*.json"),
             std::string("row: take_p99 | answer to take p99 | 100 ms | 150 ms | +50 ms | +50.0% | worse"),
             std::string("row: welcomed% | were welcomed (share of the bots) | 100.0% | 90.0% | -10.0 pts | -10.0% | worse"),
             std::string("row: were welcomed | 9"),
             std::string("row: answer to take | 1 | 150 | 150 | 150 | 150"),
         }) {
        EXPECT_TRUE(has(line)) << line << "\n" << r.out;
    }
    // Every table renders as one: header and rows (thresholds, comparison,
    // kel_bot's own figures apart, and the summary's five: counts, times,
    // kel_bot's loop, shares, bots).
    EXPECT_TRUE(has(std::string("h3: ") + kOwnFiguresHeading)) << r.out;
    // The empty cell is the relative change: there is no ratio to a baseline of 0.
    EXPECT_TRUE(has("row: sends_lost | datagrams not taken by the kernel | 0 | 0 | 0 |  | unchanged")) << r.out;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("table: ", 0) == 0; }), 8);
}

TEST(ComparisonReportTest, IsAWellFormedSelfContainedPageWithBothRunsOnTheSameAxes) {
    RunSummary base = run(10, 10, {100, 120}), current = run(10, 10, {150, 400});
    // Makes the comparison carry a note, which the page must show; c.notes.at(0) below depends on
    // it.
    current.complete = false;
    const Comparison c = compareRuns(base, current, "a.json", "b.json");
    // The title has <, & and >, which the page must escape for the checker to read the same text
    // back.
    const std::string html = comparisonReport("kel_bot comparison <&>", c, base, current);
    const test::TempFile file(html);
    const test::RunResult r = test::checkHtmlReport(file.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = test::splitLines(r.out);
    const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("title: kel_bot comparison <&>"));
    EXPECT_TRUE(has("p: Note: " + c.notes.at(0) + "."));
    // 120 to 400 ms is +280 ms, and 280 of 120 is 233.3%.
    EXPECT_TRUE(has("row: take_max | answer to take max | 120 ms | 400 ms | +280 ms | +233.3% | worse"));
    // A plot for each time either run measured (the Welcome and the take), each
    // with both runs' lines, the baseline's dashed.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("svg: "), 2);
    // Two plots with two lines each. The Welcome plot is there although its times are the same in
    // both runs.
    EXPECT_EQ(count("line: "), 4);
    // Both runs share one axis, which reaches 400 because that is the largest take time of either,
    // though the baseline ends at 120.
    EXPECT_TRUE(has("svg: answer to take (ms) | 0 | 100 | 200 | 300 | 400 | 0 | 25 | 50 | 75 | 100 | "
                    "share of the samples at or below (%) | baseline | current"))
        << r.out;
    // Each of its lines a step a bucket: two samples in two buckets, four points.
    const auto take = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("svg: answer to take (ms)", 0) == 0;
    });
    // The next three entries are read by index below: the baseline's line, its dash pattern and
    // the current run's line.
    ASSERT_LT(take + 3, lines.end());
    for (const auto& line : {take[1], take[3]}) {
        ASSERT_EQ(line.rfind("line: ", 0), 0u) << line;
        // A point is written "x,y", so commas count points: two samples, two points to a step,
        // four commas.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 4) << line;
    }
    EXPECT_EQ(take[2], "dash: 6,4 0") << "the baseline's";
    // One dashed line in each of the two plots; the current run's lines have no dash entry.
    EXPECT_EQ(count("dash: "), 2);
}

}  // namespace
}  // namespace kel
