/*
 * Drives everything a run reports, from the loop's own thread. The caller constructs it at the
 * start, calls open before anything connects, pass on every turn of the loop, then loopEnded,
 * finish and keepServing. Each sampling reads the links and the server into the run's figures
 * first, and then feeds the metrics endpoint, the timeline, the live page, the status line and the
 * files from those same figures. The figures are totals since the start; the values of one second
 * come from subtracting the copy kept at the previous sampling.
 */
#include "stats/run_reports.h"

#include <enet/enet.h>

#include <algorithm>

#include "core/bot_record.h"
#include "core/link_health.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "protocol/catalogue.h"
#include "stats/dashboard_feed.h"
#include "stats/figure_table.h"
#include "stats/self_check.h"
#include "stats/summary_json.h"

namespace kel {
namespace {

constexpr uint64_t kSampleEveryMs = 1000;
// Often enough that a killed run loses little.
constexpr uint64_t kWriteEveryMs = 10000;
// The latest lines of the bots' log that the live page shows.
constexpr size_t kWebLogLines = 20;
// How long the pages open at the end of an unattended run get to receive its last state.
constexpr uint64_t kWebDrainMs = 2000;

// Samples the health of the connected bots' links; returns the round trips
// that ENet has measured, sorted.
std::vector<uint32_t> sampleLinks(Figures& figures, std::vector<BotRecord>& bots) {
    std::vector<uint32_t> rtt;
    for (BotRecord& bot : bots) {
        if (!bot.connected() || !bot.link.peer) continue;
        if (const std::optional<uint32_t> ms = sampleLinkHealth(figures, bot.link, bot.network)) rtt.push_back(*ms);
    }
    // percentileOfSorted, which timelinePoint calls on this list, needs it in ascending order.
    std::sort(rtt.begin(), rtt.end());
    return rtt;
}

// The samples added to `now` since `last`, which then becomes `now`.
Histogram nextSecond(const Histogram& now, Histogram& last) {
    Histogram second = now.since(last);
    last = now;
    return second;
}

WindowTimes windowTimes(const Histogram& second) {
    return {second.count(), second.percentile(0.50), second.percentile(0.99)};
}

}  // namespace

// Mixes two kinds of value: the connect, welcome, reconnect and answer times cover only the window
// since the previous point, while the counts are totals so far. Calling it moves the marks in
// lastSecond_, so it must run once per point.
TimelinePoint RunReports::timelinePoint(const Figures& f, const FleetCounts& fleet, const std::vector<uint32_t>& rtt,
                                        uint64_t mostStalled, uint64_t ms) {
    TimelinePoint p;
    p.ms = ms;
    p.byPhase = fleet.byPhase;
    p.playerStates = f.sentMessages[msg::PlayerState];
    // With no round trip measured the two percentiles keep their defaults.
    if (!rtt.empty()) {
        p.rttP50Ms = percentileOfSorted(rtt, 50);
        p.rttP99Ms = percentileOfSorted(rtt, 99);
    }
    p.connect = windowTimes(nextSecond(f.connectMs, lastSecond_.connect));
    p.welcome = windowTimes(nextSecond(f.welcomeMs, lastSecond_.welcome));
    p.reconnect = windowTimes(nextSecond(f.reconnectMs, lastSecond_.reconnect));
    PerRequest<Histogram> second;
    for (size_t k = 0; k < kRequestKinds; ++k) {
        second[k] = nextSecond(f.answerMs[k], lastSecond_.answers[k]);
        p.answers[k] = windowTimes(second[k]);
    }
    // Built from the windows just cut, not from f.answerMs, so that it covers the same second as
    // the separate kinds.
    p.allAnswers = windowTimes(serverAnswers(second));
    // The result of countNamed is used without a check, so each name in kCountsSoFar must be one
    // it knows.
    for (const auto& [field, name] : kCountsSoFar) p.*field = countNamed(name)->value(f, fleet);
    p.stalled = mostStalled;
    return p;
}


// Keeps a reference to options, which must outlive this object. files_ gets a reference to
// baseline_, still empty here and filled by open; baseline_ is declared before files_ and so is
// constructed first. With startMs 5000 the first sampling is due at 6000 and the first interim
// files at 15000.
RunReports::RunReports(const ReportOptions& options, std::string server, const std::string& title, uint64_t startMs)
    : options_(options),
      server_(std::move(server)),
      startMs_(startMs),
      nextSampleMs_(startMs + kSampleEveryMs),
      nextStatusMs_(startMs + static_cast<uint64_t>(options.statsEverySeconds) * 1000),
      nextWriteMs_(startMs + kWriteEveryMs),
      files_(options, title, baseline_),
      title_(title),
      cpuAtStart_(sampleCpu()) {}

// Stops at the first thing that fails. The baseline and the output paths are checked before the
// endpoints listen, so a mistyped path ends the run before any port is taken. The live page is
// optional and its pointer stays null without --web, which the other methods test.
bool RunReports::open(std::string& error, uint16_t serverPort, uint64_t now) {
    if (!options_.baselinePath.empty()) {
        std::string why;
        baseline_ = readFiguresFile(options_.baselinePath, why);
        if (!baseline_) {
            error = "kel_bot: --baseline cannot read " + options_.baselinePath + " (" + why + ")";
            return false;
        }
    }
    if (!files_.check(error)) return false;
    if (options_.serverPid != 0) {
        serverWatch_ = std::make_unique<ServerWatch>();
        std::string why;
        if (!serverWatch_->open(options_.serverPid, serverPort, now, why)) {
            error = "kel_bot: --server-pid " + std::to_string(options_.serverPid) + ": " + why;
            return false;
        }
    }
    if (!options_.metricsAddress.empty()) {
        std::string why;
        metrics_ = MetricsEndpoint::listen(options_.metricsAddress, why);
        if (!metrics_) {
            error = "kel_bot: --metrics needs " + why;
            return false;
        }
        std::fprintf(stderr, "kel_bot: metrics at http://%s/metrics\n", metrics_->address().c_str());
    }
    if (!options_.webAddress.empty()) {
        const std::string token = options_.webToken.empty() ? drawDashboardToken() : options_.webToken;
        std::string why;
        web_ = WebDashboard::listen(options_.webAddress, token, why);
        if (!web_) {
            error = "kel_bot: --web needs " + why;
            return false;
        }
        std::fprintf(stderr, "kel_bot: live dashboard at %s\n", web_->url().c_str());
        // Only a drawn token is printed, and only when the page is not on loopback: one given with
        // --web-token is already known to whoever started the run.
        if (!web_->loopback() && options_.webToken.empty()) {
            std::fprintf(stderr, "kel_bot: the dashboard's controls need the token %s\n", token.c_str());
        }
    }
    return true;
}

void RunReports::pass(RunContext& run, std::vector<BotRecord>& bots, uint64_t now) {
    if (now < nextSampleMs_) return;
    // Counted from now, not from the time that was due, so a late pass does not cause a burst of
    // samplings to catch up: one due at 6000 that comes at 6040 puts the next at 7040.
    nextSampleMs_ = now + kSampleEveryMs;
    lastRtt_ = sampleLinks(run.figures, bots);
    const std::vector<uint32_t>& rtt = lastRtt_;
    std::optional<ServerSample> server;
    if (serverWatch_) server = serverWatch_->sample(run.figures, now, now - startMs_);
    const FleetCounts fleet = countFleet(bots, now);
    // Judged before the page and the files are fed, so that a breaking point found in this second
    // is already in shape_ when they read it.
    if (breaking_) {
        const uint64_t inWorld = fleet.byPhase[static_cast<size_t>(LinkPhase::InWorld)];
        if (auto point = breaking_->judge(run.figures, inWorld, now - startMs_)) {
            std::fprintf(stderr, "kel_bot: breaking point: %s\n", point->text().c_str());
            shape_.breakingPoint = std::move(point);
        }
    }
    if (metrics_) metrics_->publish(run.figures, fleet);
    takeStalls(run);
    const uint64_t mostStalled = run.stalls.takeMostStalled();
    // The live page needs the point as well, since publishToWeb reads the last one in the
    // timeline.
    if (!options_.reportPath.empty() || web_) {
        TimelinePoint point = timelinePoint(run.figures, fleet, rtt, mostStalled, now - startMs_);
        if (server) {
            point.serverSampled = true;
            point.serverCpuBasisPoints = server->cpuBasisPoints;
            point.serverRssBytes = server->residentBytes;
        }
        timeline_.points.push_back(point);
    }
    if (web_) publishToWeb(run, fleet, server, now);
    // Looked at only in a pass that samples, so status lines and file writes fall on a sampling
    // and use its fresh figures.
    if (options_.statsEverySeconds > 0 && now >= nextStatusMs_) {
        nextStatusMs_ = now + static_cast<uint64_t>(options_.statsEverySeconds) * 1000;
        const std::string line = status_.next(run.figures, fleet, rtt, now - startMs_);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (now >= nextWriteMs_) {
        nextWriteMs_ = now + kWriteEveryMs;
        files_.post(summaryAt(run, fleet, now, false), timeline_);
    }
}

// Expects the timeline to hold the point of this second already, as pass arranges; points.back()
// on an empty timeline would be undefined.
void RunReports::publishToWeb(RunContext& run, const FleetCounts& fleet, const std::optional<ServerSample>& server,
                              uint64_t now) {
    const std::vector<TimelinePoint>& points = timeline_.points;
    DashboardExtras extras;
    const Histogram loss = nextSecond(run.figures.lossBasisPoints, lastLoss_);
    if (loss.count() > 0) extras.lossP99BasisPoints = loss.percentile(0.99);
    if (server) extras.socketDrops = server->socketDrops;
    // The networks are in place before the first second.
    const std::vector<NetworkFigures>& networks = run.figures.networks;
    // Runs once, before the first point is published, because the columns name the networks.
    // lastNetworkRtt_ gets its size here and later indexes the networks, so their number and order
    // must not change afterwards.
    if (!webDescribed_) {
        webDescribed_ = true;
        std::vector<std::string> names;
        for (const NetworkFigures& n : networks) names.push_back(n.name);
        lastNetworkRtt_.resize(networks.size());
        web_->describe(dashboardColumns(names));
    }
    for (size_t i = 0; i < lastNetworkRtt_.size(); ++i) {
        const Histogram second = nextSecond(networks[i].rttMs, lastNetworkRtt_[i]);
        // A network without a new round trip still adds an empty entry, which keeps each value at
        // the index of its network.
        extras.networkRttP99Ms.push_back(second.count() ? std::optional<uint64_t>(second.percentile(0.99)) : std::nullopt);
    }
    // The first point has none before it and passes null.
    const TimelinePoint* before = points.size() > 1 ? &points[points.size() - 2] : nullptr;
    std::string point = dashboardPoint(points.back(), before, extras);
    // Bots that have not finished: 100 bots with 30 finished leave 70.
    const uint64_t live = fleet.bots - fleet.byPhase[static_cast<size_t>(LinkPhase::Finished)];
    DashboardState state{title_, server_, now - startMs_, live, fleet.byPhase[static_cast<size_t>(LinkPhase::InWorld)]};
    state.openModel = openModel_;
    if (!options_.thresholds.empty()) {
        state.thresholds = judgeThresholds(options_.thresholds, summaryAt(run, fleet, now, false), baseline_ ? &*baseline_ : nullptr);
    }
    state.shape = &shape_;
    state.log = run.log.kept();
    web_->publish(std::move(point), dashboardState(state));
    // Replaces what was there, so controls not fetched with takeControls before the next
    // publishing are dropped.
    controls_ = web_->takeControls();
}

// Has an effect only after open, which creates web_.
void RunReports::watchLog(LogSink& log) const {
    if (web_) log.keepLast(kWebLogLines);
}

// Meant to follow finish, which gives the page its last state. If a signal has already asked for
// the stop, it only drains the open pages and does not wait for another one.
void RunReports::keepServing() const {
    if (!web_) return;
    // A run without anyone at its terminal (a script, CI, a container) ends
    // as always, once the pages open have its last state.
    if (!stdinIsTerminal() || stopRequested()) {
        web_->drain(kWebDrainMs);
        return;
    }
    std::fprintf(stderr, "kel_bot: the run is over; the dashboard stays at %s until Ctrl+C\n", web_->url().c_str());
    while (!stopRequested()) sleepMs(100);
}

void RunReports::loopEnded(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    // Needed here because finish does not take stall episodes itself: the final report has those
    // that ended by this call.
    takeStalls(run);
    files_.post(summaryAt(run, countFleet(bots, now), now, false), timeline_);
}

// Until this is called breaking_ is empty and pass judges nothing during the run.
void RunReports::watchForBreakingPoint() { breaking_.emplace(options_.thresholds); }

void RunReports::takeStalls(RunContext& run) {
    for (StallEpisode e : run.stalls.takeEnded()) {
        if (options_.reportPath.empty()) continue;
        // Times become relative to the start of the run. The larger of the two is taken first
        // because the values are unsigned: with startMs_ 1000, a stall from 4000 starts at 3000,
        // and one from 900 at 0 instead of wrapping to a huge number.
        e.startMs = std::max(e.startMs, startMs_) - startMs_;
        e.endMs -= startMs_;
        timeline_.stalls.push_back(e);
    }
}

int RunReports::finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    // The reference points into final_, which keeps the summary for finalSummary after this
    // returns.
    const RunSummary& summary = final_.emplace(summaryAt(run, countFleet(bots, now), now, true));
    const std::vector<ThresholdResult> results =
        judgeThresholds(options_.thresholds, summary, baseline_ ? &*baseline_ : nullptr);
    int code = reportSummary(results, summary, options_.summary ? stderr : nullptr);
    // A breaking point gives 3 whatever reportSummary returned, even if the thresholds hold over
    // the whole run.
    if (broken()) code = 3;
    // Comes before runIsOver, so the final files have been written by the time the page lists
    // them.
    const bool written = files_.finish(summary, timeline_, results);
    if (web_) {
        DashboardState state{title_, server_, now - startMs_, 0, 0};
        state.controls = false;
        state.thresholds = results;
        state.shape = &shape_;
        state.log = run.log.kept();
        state.over = true;
        for (const std::string* path : {&options_.reportPath, &options_.summaryJsonPath, &options_.markdownPath, &options_.junitPath}) {
            if (!path->empty()) state.files.push_back(*path);
        }
        // A copy of its own, because the order in which a call's arguments are evaluated is not
        // fixed: moving state.files itself could empty it before dashboardState reads it.
        std::vector<std::string> files = state.files;
        web_->runIsOver(dashboardState(state), std::move(files));
    }
    // A failed write only raises 0 to 1; a 3 or 4 from the thresholds stays.
    return written ? code : std::max(code, 1);
}

RunSummary RunReports::summaryAt(const RunContext& run, const FleetCounts& fleet, uint64_t now, bool complete) const {
    RunSummary summary{run.figures, fleet, now - startMs_, server_, complete};
    summary.shape = shape_;
    summary.io = run.io;
    summary.setup = options_.setup;
    // The processor load needs both ends of the run, so only the complete summary has it, and only
    // when both samples could be read.
    if (complete && cpuAtStart_) {
        if (const std::optional<CpuSample> end = sampleCpu()) {
            summary.cpu = cpuLoad(*cpuAtStart_, *end, summary.durationMs, clockTicksPerSecond());
            // Microseconds to milliseconds: 42000 becomes 42.
            summary.cpu->passWorkMaxMs = run.figures.passUs.max() / 1000;
        }
    }
    return summary;
}

// Failed thresholds are printed even when the figures are not valid, but the code is then 4, not
// 3. With one of five failed, valid figures give 3 and invalid ones 4; with no thresholds the
// result is 0 in either case.
int reportSummary(const std::vector<ThresholdResult>& results, const RunSummary& summary, std::FILE* summaryOut,
                  const std::string& figuresFile) {
    const std::string whyNotValid = summary.whyNotValid();
    if (summaryOut) {
        std::fputs(summaryTable(summary).c_str(), summaryOut);
    } else if (!whyNotValid.empty()) {
        std::fprintf(stderr, "%s\n", scheduleMissedLineOf(figuresFile, whyNotValid, summary.cpu).c_str());
    }
    bool failed = false;
    for (const ThresholdResult& r : results) {
        if (r.passed) continue;
        std::fprintf(stderr, "kel_bot: threshold failed: %s\n", r.failure.c_str());
        failed = true;
    }
    // Thresholds judged on figures that measured kel_bot itself prove nothing either way.
    const bool judged = !results.empty() && whyNotValid.empty();
    // Without it a run whose pass marks all held would say nothing about them.
    if (judged && !failed) std::fprintf(stderr, "thresholds: %zu of %zu held\n", results.size(), results.size());
    std::fflush(stderr);
    if (!results.empty() && !judged) return 4;
    return failed ? 3 : 0;
}

}  // namespace kel
