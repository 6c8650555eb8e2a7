// The answer times as a user gets them: the real kel_bot against the stand-in
// server, made slow or lossy on purpose.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "core/request_kind.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/play.h"

namespace kel::test {
namespace {

struct Outcome {
    Figures figures;
    std::string summary;  // standard error
    uint64_t answersLost = 0;
};

// Bots that each drop an item and take every item they are told of, against a
// stand-in server that keeps ground items.
Outcome dropAndTake(const testserver::Options& options, int bots, int seconds) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::PlayFeature>(true));
    LiveServer live(options, std::move(features));
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--count", std::to_string(bots), "--seconds",
                                std::to_string(seconds), "--drop", "ItMw_1H_Torch", "--take", "--summary",
                                "--summary-json", json.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return {readFigures(json.path()).figures, r.err, live.server.totals().answersLost};
}

uint64_t sum(const PerRequest<uint64_t>& counts) { return std::accumulate(counts.begin(), counts.end(), uint64_t{0}); }

// A held answer cannot come sooner than the hold after its request was sent,
// and takes at most the hold more than an unheld one, give or take two passes
// (5 ms apart) and a busy machine. On a loaded machine the unheld times grow
// too, but inside the hold, so the rise alone is not a bound from below.
TEST(AnswersLive, AServerThatHoldsItsAnswersShowsInTheirTimes) {
    testserver::Options slow;
    slow.answerDelayMs = 100;
    const Outcome plain = dropAndTake({}, 10, 5);
    const Outcome held = dropAndTake(slow, 10, 5);
    for (const auto& [kind, count] : std::initializer_list<std::pair<Request, uint64_t>>{
             {Request::Hello, 10}, {Request::Drop, 10}, {Request::Take, 100}}) {
        const char* name = kRequestNames[indexOf(kind)];
        const Histogram& before = plain.figures.answerMs[indexOf(kind)];
        const Histogram& after = held.figures.answerMs[indexOf(kind)];
        ASSERT_EQ(before.count(), count) << name << "\n" << plain.summary;
        ASSERT_EQ(after.count(), count) << name << "\n" << held.summary;
        const auto rise = static_cast<int64_t>(after.percentile(0.5)) - static_cast<int64_t>(before.percentile(0.5));
        EXPECT_GE(after.percentile(0.5), 95u) << name << "\n" << held.summary;
        EXPECT_LE(rise, 160) << name << "\n" << plain.summary << held.summary;
    }
    for (const Outcome* run : {&plain, &held}) {
        EXPECT_EQ(sum(run->figures.unanswered) + sum(run->figures.stillWaiting), 0u) << run->summary;
        EXPECT_NE(run->summary.find("  answers (ms)  "), std::string::npos) << run->summary;
        EXPECT_NE(run->summary.find("\n    unanswered 0\n"), std::string::npos) << run->summary;
    }
}

// Every request goes out in the first few seconds, so every one the server
// loses has waited more than 5 s when the run ends: each is one unanswered.
TEST(AnswersLive, EveryAnswerTheServerLosesIsCountedUnanswered) {
    testserver::Options lossy;
    lossy.loseAnswers = 0.5;
    lossy.faultSeed = 17;
    const Outcome run = dropAndTake(lossy, 8, 10);
    const Figures& f = run.figures;
    EXPECT_GT(run.answersLost, 0u);
    EXPECT_EQ(sum(f.unanswered), run.answersLost) << run.summary;
    EXPECT_EQ(sum(f.stillWaiting), 0u) << run.summary;
    EXPECT_NE(run.summary.find("\n    unanswered " + std::to_string(run.answersLost) + " ("), std::string::npos)
        << run.summary;
}

}  // namespace
}  // namespace kel::test
