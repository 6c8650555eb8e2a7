// Comparing runs as a user does it: the real kel_bot against the stand-in
// server, once as it is and once holding every answer back 100 ms.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/catalogue.h"
#include "stats/comparison.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// rfind with position 0 can match at the very start of the line and nowhere else, so a prefix
// further in does not count. The lines come back whole, prefix included and in the order of the
// text; no match gives an empty vector, which the tests count on when they check sizes.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(text)) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// The columns of a row of the comparison table: figure, baseline, current, ..., verdict.
std::vector<std::string> rowOf(const std::string& table, const std::string& name) {
    // The two spaces before and the one after the name make it match as a whole cell: "welcomed"
    // does not pick up the row of "welcomed%". The first matching row wins.
    for (const std::string& line : linesStarting(table, "  " + name + " ")) {
        std::vector<std::string> words;
        for (size_t at = 0; at < line.size();) {
            const size_t start = line.find_first_not_of(' ', at);
            if (start == std::string::npos) break;
            // A cell ends at two spaces, so one space stays inside it: "  pass_p50    0.06 ms
            // changed" gives "pass_p50", "0.06 ms" and "changed". After the last cell find returns
            // npos, and min turns that into the end of the line. A blank column leaves no cell, so
            // such a row comes out shorter.
            const size_t end = std::min(line.find("  ", start), line.size());
            words.push_back(line.substr(start, end - start));
            at = end;
        }
        return words;
    }
    return {};
}

// Stops before the measured times, which differ from run to run.
const std::string kRegression = "kel_bot: threshold failed: hello_p99<=+10% (was ";

TEST(CompareLive, ASlowerServerIsFoundNamedAndFailsTheRun) {
    // Declared outside the server blocks because base and current are read again after both
    // servers are gone. junit and markdown are written anew by later commands, so each check must
    // read them before the next command runs.
    TempFile base(""), current(""), junit(""), markdown(""), report(""), merged("");
    {
        LiveServer live;
        const RunResult r = runBot({"--port", live.port(), "--count", "4", "--seconds", "2", "--summary-json", base.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The run itself, against the baseline: the regression fails it.
    {
        testserver::Options slow;
        // Far more than the 10% allowed, as long as the baseline's p99 is well under a second:
        // with 2 ms the limit is 2.2 ms, and the delayed answer takes over 100 ms.
        slow.answerDelayMs = 100;
        LiveServer live(slow);
        const RunResult r = runBot({"--port", live.port(), "--count", "4", "--seconds", "2", "--summary-json",
                                    current.path(), "--baseline", base.path(), "--threshold", "hello_p99<=+10%",
                                    "--threshold", "welcomed>=-1%", "--junit", junit.path(), "--markdown",
                                    markdown.path()});
        // 3 is the exit code of a run whose threshold failed; the test below expects 2 for options
        // or files that cannot be used.
        EXPECT_EQ(r.exitCode, 3) << r.err;
        // One failure, not two: the delay makes the bots wait but all 4 are still welcomed, so
        // welcomed>=-1% holds.
        EXPECT_EQ(linesStarting(r.err, "kel_bot: threshold failed: ").size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(kRegression, 0), 0u) << r.err;
        EXPECT_EQ(splitLines(r.out).back(), "kel_bot finished");
        const RunResult read = runTestScript("read_junit.py", junit.path());
        ASSERT_EQ(read.exitCode, 0) << read.err;
        const std::vector<std::string> cases = linesStarting(read.out, "case: ");
        ASSERT_EQ(cases.size(), 2u) << read.out;
        // The cases stand in the order of the --threshold options. This one is matched up to its
        // measured time, which varies; the next is matched whole, because its counts are fixed and
        // a passed case has no message after the last bar.
        EXPECT_EQ(cases[0].rfind("case: hello_p99<=+10% | failed | expression=hello_p99<=+10% measured=", 0), 0u);
        EXPECT_NE(cases[0].find(" baseline="), std::string::npos) << cases[0];
        EXPECT_EQ(cases[1], "case: welcomed>=-1% | passed | expression=welcomed>=-1% measured=4 baseline=4 | ");
        const RunResult rendered = runTestScript("render_markdown.py", markdown.path());
        ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
        EXPECT_EQ(linesStarting(rendered.out, "row: hello_p99<=+10% | failed | ").size(), 1u) << rendered.out;
        EXPECT_EQ(linesStarting(rendered.out, "h3: Compared with the baseline " + base.path()).size(), 1u);
    }

    // The two files compared: the answers and what waits on them are worse.
    const RunResult compared = runBot({"--compare", base.path(), current.path(), "--threshold", "hello_p99<=+10%",
                                       "--threshold", "welcomed>=-1%", "--threshold", "rejected==0", "--junit",
                                       junit.path(), "--markdown", markdown.path(), "--report", report.path()});
    EXPECT_EQ(compared.exitCode, 3) << compared.err;
    EXPECT_EQ(compared.err.rfind(kRegression, 0), 0u) << compared.err;
    // The first line holds measured times, so it is compared with itself. What this proves is that
    // exactly one more line follows, the one naming the report.
    EXPECT_EQ(splitLines(compared.err),
              (std::vector<std::string>{splitLines(compared.err).at(0), "kel_bot: report written to " + report.path()}));
    const std::vector<std::string> out = splitLines(compared.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "kel_bot comparison: " + current.path() + " against the baseline " + base.path());
    for (const char* name : {"hello_p50", "hello_p99", "welcome_p50", "in_world_p99"}) {
        const std::vector<std::string> row = rowOf(compared.out, name);
        // Six cells: name, baseline, current, change, relative change and verdict. ASSERT stops
        // here if the row was not found, before back() is called on it.
        ASSERT_EQ(row.size(), 6u) << name << "\n" << compared.out;
        EXPECT_EQ(row.back(), "worse") << name;
    }
    // Worse first: the row after the header.
    EXPECT_EQ(out.at(3).substr(out.at(3).rfind(' ') + 1), "worse") << compared.out;
    EXPECT_EQ(rowOf(compared.out, "welcomed").back(), "unchanged");

    const RunResult read = runTestScript("read_junit.py", junit.path());
    ASSERT_EQ(read.exitCode, 0) << read.err;
    // The file now holds the three thresholds of the comparison in place of the two cases from the
    // run. hello_p99 is the one that fails.
    EXPECT_EQ(linesStarting(read.out, "suites: "), (std::vector<std::string>{"suites: 3 tests, 1 failures"}));
    const RunResult rendered = runTestScript("render_markdown.py", markdown.path());
    ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ(linesStarting(rendered.out, "row: hello_p99 | answer to hello p99 | ").size(), 1u) << rendered.out;
    const RunResult page = checkHtmlReport(report.path());
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(linesStarting(page.out, "row: hello_p99 | answer to hello p99 | ").size(), 1u) << page.out;
    // Its verdicts at the top, as the run's own page has them.
    EXPECT_EQ(linesStarting(page.out, "row: hello_p99<=+10% | FAIL | ").size(), 1u) << page.out;
    EXPECT_EQ(linesStarting(page.out, "row: rejected==0 | pass | 0 | ").size(), 1u) << page.out;
    EXPECT_FALSE(linesStarting(page.out, "svg: start to Welcome (ms) | ").empty()) << page.out;

    // A merge of the current run is judged against the baseline too.
    const RunResult merge = runBot({"--baseline", base.path(), "--threshold", "hello_p99<=+10%", "--junit",
                                    junit.path(), "--merge", merged.path(), current.path()});
    EXPECT_EQ(merge.exitCode, 3) << merge.err;
    EXPECT_EQ(merge.err.rfind(kRegression, 0), 0u) << merge.err;
    EXPECT_EQ(linesStarting(runTestScript("read_junit.py", junit.path()).out, "suites: "),
              (std::vector<std::string>{"suites: 1 tests, 1 failures"}));

    // Compared with itself, nothing changed, and every threshold of a change holds.
    const RunResult same = runBot({"--compare", current.path(), current.path(), "--threshold", "hello_p99<=+0%",
                                   "--threshold", "welcomed>=-0%"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    // A limit of +0% or -0% allows no change at all, and equal figures meet it. The match is
    // exact, so nothing else may be written to stderr.
    EXPECT_EQ(same.err, "thresholds: 2 of 2 held\n");
    const std::vector<std::string> headline = linesStarting(same.out, "  0 worse, 0 better, 0 changed, ");
    ASSERT_EQ(headline.size(), 1u) << same.out;
    const std::vector<std::string> rows = splitLines(same.out);
    // kel_bot's own figures come last, under their heading, and the headline does not count them.
    const auto own = std::find(rows.begin(), rows.end(), std::string("  ") + kOwnFiguresHeading + ":");
    ASSERT_NE(own, rows.end()) << same.out;
    // The distance counts the heading itself, so more than 4 means at least four lines below it.
    EXPECT_GT(rows.end() - own, 4) << "the loop's work, lateness, PlayerState interval";
    // The first three lines come before the figures, the same offset as out.at(3) above. The line
    // listing what neither run measured is no figure and is left out of the count.
    const auto figureRows = std::count_if(rows.begin() + 3, own, [](const std::string& l) {
        return l.rfind("  measured in neither run: ", 0) != 0;
    });
    EXPECT_GT(figureRows, 30);
    for (auto it = rows.begin() + 3; it != rows.end(); ++it) {
        if (it->rfind("  measured in neither run: ", 0) == 0 || it == own) continue;
        // 11 is the length of "  unchanged", two spaces and nine letters. The spaces make sure the
        // verdict is a cell of its own.
        EXPECT_EQ(it->substr(it->size() - 11), "  unchanged") << *it;
    }
    EXPECT_EQ(headline[0], "  0 worse, 0 better, 0 changed, " + std::to_string(figureRows) + " unchanged");
}

// A change against a baseline needs one; a baseline that cannot be read ends
// the run before anything connects.
TEST(CompareLive, WithoutAReadableBaselineNothingRuns) {
    // The server is up and its port is passed in all the cases, so a bot that did start would
    // reach it and show up in the last check.
    LiveServer live;
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--threshold", "take_p99<=+10%"},
         "kel_bot: --threshold take_p99<=+10% is a change against a baseline: give --baseline BASE.json\n"},
        {{"--baseline", "/nonexistent/base.json"},
         "kel_bot: --baseline cannot read /nonexistent/base.json (No such file or directory)\n"},
        {{"--junit", "/nonexistent/j.xml"}, "kel_bot: --junit cannot write /nonexistent/j.xml (No such file or directory)\n"},
        {{"--compare", "a.json"}, "kel_bot: --compare needs a baseline figures file and a current one, got \"\"\n"},
        {{"--compare", "/nonexistent/a.json", "/nonexistent/b.json"},
         "kel_bot: --compare cannot read /nonexistent/a.json (No such file or directory)\n"},
        {{"--compare", "a.json", "b.json", "--baseline", "c.json"},
         "kel_bot: --baseline is not for --compare, whose first file is the baseline\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        // The whole error text is compared and stdout must be empty, so a case fails too if the
        // run prints anything before it gives up.
        EXPECT_EQ(r.exitCode, 2) << c.error;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, "") << c.error;
    }
    // Checked once after the loop, it covers all the cases together: not one Hello arrived.
    EXPECT_EQ(live.received(msg::Hello).size(), 0u);
}

}  // namespace
}  // namespace kel::test
