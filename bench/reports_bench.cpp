// The figures file and the report written while a run goes on, every 10 s,
// for 2,000 bots after runs of one minute, ten minutes and an hour (the
// report's timeline grows a point a second): what the loop's thread spends
// handing the figures over, and what the writing thread spends on them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <random>

#include "core/bot_record.h"
#include "core/link.h"
#include "core/run_context.h"
#include "platform/log.h"
#include "platform/replaced_file.h"
#include "protocol/catalogue.h"
#include "stats/html_report.h"
#include "stats/run_reports.h"
#include "stats/summary_json.h"

namespace {

kel::ReportOptions benchOptions() {
    kel::ReportOptions s;
    s.summaryJsonPath = "/tmp/kel_bench_" + std::to_string(getpid()) + ".json";
    s.reportPath = "/tmp/kel_bench_" + std::to_string(getpid()) + ".html";
    return s;
}

// 2,000 bots in the world after `seconds`, with the figures they make: a
// connect, a Welcome and 20 PlayerStates a second each, times spread out.
struct Run {
    explicit Run(uint64_t seconds) : bots(2000), reports(s, "127.0.0.1:7000", "kel_bot", kStart) {
        for (kel::BotRecord& bot : bots) bot.link.phase = kel::LinkPhase::InWorld;
        std::mt19937 random(1);
        for (size_t i = 0; i < bots.size(); ++i) {
            for (kel::Histogram* h : {&run.figures.connectMs, &run.figures.welcomeMs, &run.figures.inWorldMs}) {
                h->add(random() % 3000);
            }
        }
        for (uint64_t i = 0; i < 200000; ++i) {
            run.figures.stateIntervalMs.add(45 + random() % 30);
            run.figures.rttMs.add(random() % 200);
        }
        run.figures.sentMessages[kel::msg::PlayerState] = 2000 * 20 * seconds;
        std::string error;
        reports.open(error, 7000, kStart);
        for (uint64_t second = 1; second <= seconds; ++second) reports.pass(run, bots, kStart + second * 1000);
    }
    ~Run() {
        unlink(s.summaryJsonPath.c_str());
        unlink(s.reportPath.c_str());
    }
    static constexpr uint64_t kStart = 1'000'000;
    const kel::ReportOptions s = benchOptions();
    kel::StringLog log;
    kel::SharedRangeCoder rangeCoder;
    kel::RunContext run{"127.0.0.1", 7000, log, {}, rangeCoder};
    std::vector<kel::BotRecord> bots;
    kel::RunReports reports;
};

// The loop's share: the bots counted and the figures and timeline copied.
void BM_HandOver(benchmark::State& state) {
    const auto seconds = static_cast<uint64_t>(state.range(0));
    Run r(seconds);
    for (auto _ : state) r.reports.loopEnded(r.run, r.bots, Run::kStart + seconds * 1000);
}
BENCHMARK(BM_HandOver)->Arg(60)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond);

// The writing thread's share: both files made and replaced.
void BM_WriteBoth(benchmark::State& state) {
    const auto seconds = static_cast<uint64_t>(state.range(0));
    Run r(seconds);
    kel::Timeline timeline;
    for (uint64_t second = 1; second <= seconds; ++second) {
        // Every series of every plot has a point every second.
        const auto wobble = static_cast<uint32_t>(second % 7);
        timeline.points.push_back({.ms = second * 1000,
                            .byPhase = {1, 1, 1, 1995, 1, 1},
                            .playerStates = second * 40000 + wobble,
                            .rttP50Ms = 3 + wobble,
                            .rttP99Ms = 40 + wobble,
                            .connect = {20, 11, 900},
                            .welcome = {20, 16, 950},
                            .answers = {{{20, 16, 950}, {5, 2, 9}, {5, 3, 10 + wobble}, {1, 4, 4}, {2, 5, 30}}},
                            .allAnswers = {33, 5, 900},
                            .connectFailures = second / 100,
                            .serverDisconnects = second / 200,
                            .rejections = second / 300,
                            .linkDrops = second / 10,
                            .filesBad = second / 1000});
    }
    const kel::RunSummary summary{r.run.figures, kel::countFleet(r.bots, 0), seconds * 1000, "127.0.0.1:7000", false};
    for (auto _ : state) {
        kel::replaceFile(r.s.summaryJsonPath, kel::toJson(summary), false);
        kel::replaceFile(r.s.reportPath, kel::htmlReport("kel_bot", summary, timeline), false);
    }
}
BENCHMARK(BM_WriteBoth)->Arg(60)->Arg(600)->Arg(3600)->Unit(benchmark::kMillisecond);

}  // namespace
