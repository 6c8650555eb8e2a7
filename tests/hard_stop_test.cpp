// However a run ends, its figures file and its report are whole files: the
// final ones after a polite stop, the figures so far (marked cut short) after
// a hard one, and what stood there before when it was killed before writing
// any. A file that cannot be written is said once and ends in exit code 1.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "protocol/catalogue.h"
#include "stats/summary_json.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

namespace fs = std::filesystem;

const std::string kOldFigures = "figures of an earlier run";
const std::string kOldReport = "report of an earlier run";

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until the run has replaced what stood at both paths.
bool replaced(const std::string& json, const std::string& report, int timeoutMs) {
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    while (contentOf(json) == kOldFigures || contentOf(report) == kOldReport) {
        if (testserver::steadyMs() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

enum class Stop { Term, Int, TermTwice, KillAfterAWrite, KillBeforeAnyWrite, ServerGone };

struct StopCase {
    const char* name;
    Stop stop;
    int exitCode;
    // The files afterwards: the run's figures, cut short or whole, or the old ones.
    enum class Files { Whole, CutShort, Old } files;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class HardStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(HardStop, LeavesWholeFiles) {
    const StopCase& c = GetParam();
    LiveServer live;
    TempFile json(kOldFigures), report(kOldReport);
    BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "60", "--summary-json", json.path(), "--report",
                    report.path()});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 2, 10000));
    // Nothing is written before the first figures: the old files are still there.
    EXPECT_EQ(contentOf(json.path()), kOldFigures);
    switch (c.stop) {
        case Stop::Term:
            bot.interrupt(SIGTERM);
            break;
        case Stop::Int:
            bot.interrupt(SIGINT);
            break;
        case Stop::TermTwice:
            // The second signal comes while the bots say goodbye, after the
            // figures up to the stop were written.
            bot.interrupt(SIGTERM);
            ASSERT_TRUE(replaced(json.path(), report.path(), 10000));
            bot.interrupt(SIGTERM);
            break;
        case Stop::KillAfterAWrite:
            ASSERT_TRUE(replaced(json.path(), report.path(), 20000));  // 10 s into the run
            bot.interrupt(SIGKILL);
            break;
        case Stop::KillBeforeAnyWrite:
            bot.interrupt(SIGKILL);
            break;
        case Stop::ServerGone:
            live.server.stop();  // no goodbye: the bots' links time out
            break;
    }
    ASSERT_EQ(bot.wait(60000), c.exitCode) << bot.errors();

    if (c.files == StopCase::Files::Old) {
        EXPECT_EQ(contentOf(json.path()), kOldFigures);
        EXPECT_EQ(contentOf(report.path()), kOldReport);
        return;
    }
    const bool whole = c.files == StopCase::Files::Whole;
    const RunSummary s = readFigures(json.path());
    EXPECT_EQ(s.complete, whole);
    EXPECT_EQ(s.fleet.bots, 2u);
    EXPECT_EQ(s.figures.inWorldMs.count(), 2u);
    if (c.stop == Stop::KillAfterAWrite) {
        EXPECT_GE(s.durationMs, 10000u);
    }
    if (c.stop == Stop::ServerGone) {
        EXPECT_EQ(s.fleet.byPhase[static_cast<size_t>(LinkPhase::Finished)], 2u);
    }

    const RunResult page = checkHtmlReport(report.path());
    EXPECT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.out.find("p: Cut short: the first ") != std::string::npos, !whole) << page.out;
    EXPECT_NE(page.out.find("row: all | 2\n"), std::string::npos) << page.out;
    // A run that ends whole says where its report is; a killed one cannot.
    EXPECT_EQ(bot.errors(), whole ? "kel_bot: report written to " + report.path() + "\n" : "");
}

const StopCase kStops[] = {
    {"SigTerm", Stop::Term, 0, StopCase::Files::Whole},
    {"SigInt", Stop::Int, 0, StopCase::Files::Whole},
    {"SigTermTwice", Stop::TermTwice, 128 + SIGTERM, StopCase::Files::CutShort},
    {"SigKillAfterTheFirstWrite", Stop::KillAfterAWrite, 128 + SIGKILL, StopCase::Files::CutShort},
    {"SigKillBeforeAnyWrite", Stop::KillBeforeAnyWrite, 128 + SIGKILL, StopCase::Files::Old},
    {"ServerGone", Stop::ServerGone, 0, StopCase::Files::Whole},
};

INSTANTIATE_TEST_SUITE_P(Stops, HardStop, ::testing::ValuesIn(kStops),
                         [](const auto& param) { return std::string(param.param.name); });

// The folder of both files is removed while the run goes on: one line for
// each, once, and exit code 1; a failed threshold's 3 goes before it.
TEST(HardStop, AFolderRemovedDuringTheRunIsSaidOnceAFile) {
    for (const auto& [threshold, code] : {std::pair<std::string, int>{"bots>=1", 1}, {"bots>=3", 3}}) {
        LiveServer live;
        char name[] = "/tmp/kel_gone_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        const std::string folder = name, json = folder + "/out.json", report = folder + "/r.html";
        BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "3", "--summary-json", json, "--report",
                        report, "--threshold", threshold});
        ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 2, 10000));
        fs::remove_all(folder);
        EXPECT_EQ(bot.wait(20000), code) << threshold;
        std::string expected = "kel_bot: --summary-json cannot write " + json + " (No such file or directory)\n"
                               "kel_bot: --report cannot write " + report + " (No such file or directory)\n";
        expected += code == 3 ? "kel_bot: threshold failed: bots>=3 (was 2)\n" : "thresholds: 1 of 1 held\n";
        EXPECT_EQ(bot.errors(), expected) << threshold;
    }
}

}  // namespace
}  // namespace kel::test
