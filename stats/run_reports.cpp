#include "stats/run_reports.h"

#include <enet/enet.h>

#include <algorithm>

#include "app/command_line.h"
#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/catalogue.h"

namespace kel {
namespace {

constexpr uint64_t kSampleEveryMs = 1000;
// Often enough that a killed run loses little.
constexpr uint64_t kWriteEveryMs = 10000;

// ENet's round-trip times of the connected bots, sorted.
std::vector<uint32_t> roundTrips(const std::vector<BotRecord>& bots) {
    std::vector<uint32_t> rtt;
    for (const BotRecord& bot : bots) {
        if (bot.connected() && bot.link.peer) rtt.push_back(bot.link.peer->roundTripTime);
    }
    std::sort(rtt.begin(), rtt.end());
    return rtt;
}

TimelinePoint timelinePoint(const Figures& f, const FleetCounts& fleet, const std::vector<uint32_t>& rtt, uint64_t ms) {
    TimelinePoint p;
    p.ms = ms;
    p.byPhase = fleet.byPhase;
    p.playerStates = f.sentMessages[msg::PlayerState];
    if (!rtt.empty()) {
        p.rttP50Ms = percentileOfSorted(rtt, 50);
        p.rttP99Ms = percentileOfSorted(rtt, 99);
    }
    p.connectP50Ms = f.connectMs.percentile(0.50);
    p.connectP99Ms = f.connectMs.percentile(0.99);
    p.welcomeP50Ms = f.welcomeMs.percentile(0.50);
    p.welcomeP99Ms = f.welcomeMs.percentile(0.99);
    p.connectFailures = f.connectFailures;
    p.serverDisconnects = f.serverDisconnects;
    p.rejections = total(f.rejectedByCode);
    p.linkDrops = f.linkDrops;
    p.filesBad = fleet.filesBad;
    return p;
}

// The banner without its hint and newline names what ran.
std::string titleOf(const Settings& settings) {
    const std::string banner = bannerText(settings);
    return banner.substr(0, banner.find(" (--help"));
}

}  // namespace

RunReports::RunReports(const Settings& settings, uint64_t startMs)
    : settings_(settings),
      startMs_(startMs),
      nextSampleMs_(startMs + kSampleEveryMs),
      nextStatusMs_(startMs + static_cast<uint64_t>(settings.statsEverySeconds) * 1000),
      nextWriteMs_(startMs + kWriteEveryMs),
      files_(settings, titleOf(settings)) {}

bool RunReports::open(std::string& error) {
    if (!files_.check(error)) return false;
    if (!settings_.metricsAddress.empty()) {
        std::string why;
        metrics_ = MetricsEndpoint::listen(settings_.metricsAddress, why);
        if (!metrics_) {
            error = "kel_bot: --metrics needs " + why;
            return false;
        }
    }
    return true;
}

void RunReports::pass(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    if (now < nextSampleMs_) return;
    nextSampleMs_ = now + kSampleEveryMs;
    const std::vector<uint32_t> rtt = roundTrips(bots);
    for (uint32_t ms : rtt) run.figures.rttMs.add(ms);
    const FleetCounts fleet = countFleet(bots, now);
    if (metrics_) metrics_->publish(run.figures, fleet);
    if (!settings_.reportPath.empty()) timeline_.push_back(timelinePoint(run.figures, fleet, rtt, now - startMs_));
    if (settings_.statsEverySeconds > 0 && now >= nextStatusMs_) {
        nextStatusMs_ = now + static_cast<uint64_t>(settings_.statsEverySeconds) * 1000;
        const std::string line = status_.next(run.figures, fleet, rtt, now - startMs_);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (now >= nextWriteMs_) {
        nextWriteMs_ = now + kWriteEveryMs;
        files_.post(summaryAt(run, fleet, now, false), timeline_);
    }
}

void RunReports::loopEnded(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    files_.post(summaryAt(run, countFleet(bots, now), now, false), timeline_);
}

int RunReports::finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    const RunSummary summary = summaryAt(run, countFleet(bots, now), now, true);
    const int code = reportSummary(settings_, summary, settings_.summary ? stderr : nullptr);
    return files_.finish(summary, timeline_) ? code : std::max(code, 1);
}

RunSummary RunReports::summaryAt(const RunContext& run, const FleetCounts& fleet, uint64_t now, bool complete) const {
    return {run.figures, fleet, now - startMs_, settings_.host + ":" + std::to_string(settings_.port), complete};
}

int reportSummary(const Settings& settings, const RunSummary& summary, std::FILE* summaryOut) {
    if (summaryOut) std::fputs(summaryTable(summary).c_str(), summaryOut);
    const std::vector<std::string> failed = failedThresholds(settings.thresholds, summary);
    for (const std::string& f : failed) std::fprintf(stderr, "kel_bot: threshold failed: %s\n", f.c_str());
    std::fflush(stderr);
    return failed.empty() ? 0 : 3;
}

}  // namespace kel
