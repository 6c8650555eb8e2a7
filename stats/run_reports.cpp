#include "stats/run_reports.h"

#include <enet/enet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bot/bot_record.h"
#include "bot/run_context.h"
#include "stats/summary_json.h"

namespace kel {
namespace {

constexpr uint64_t kSampleEveryMs = 1000;

std::vector<uint32_t> roundTrips(const std::vector<BotRecord>& bots) {
    std::vector<uint32_t> rtt;
    for (const BotRecord& bot : bots) {
        if (bot.connected() && bot.link.peer) rtt.push_back(bot.link.peer->roundTripTime);
    }
    return rtt;
}

}  // namespace

RunReports::RunReports(const Settings& settings, uint64_t startMs)
    : settings_(settings),
      startMs_(startMs),
      nextSampleMs_(startMs + kSampleEveryMs),
      nextStatusMs_(startMs + static_cast<uint64_t>(settings.statsEverySeconds) * 1000) {}

RunReports::~RunReports() {
    if (json_) std::fclose(json_);
}

bool RunReports::open(std::string& error) {
    if (settings_.summaryJsonPath.empty()) return true;
    json_ = std::fopen(settings_.summaryJsonPath.c_str(), "w");
    if (json_) return true;
    error = "kel_bot: --summary-json cannot write " + settings_.summaryJsonPath + " (" + std::strerror(errno) + ")";
    return false;
}

void RunReports::pass(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    if (now < nextSampleMs_) return;
    nextSampleMs_ = now + kSampleEveryMs;
    const std::vector<uint32_t> rtt = roundTrips(bots);
    for (uint32_t ms : rtt) run.figures.rttMs.add(ms);
    if (settings_.statsEverySeconds > 0 && now >= nextStatusMs_) {
        nextStatusMs_ = now + static_cast<uint64_t>(settings_.statsEverySeconds) * 1000;
        const std::string line = status_.next(run.figures, countFleet(bots, now), rtt, now - startMs_);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

int RunReports::finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) {
    const RunSummary summary{run.figures, countFleet(bots, now), now - startMs_};
    int code = reportSummary(settings_, summary, settings_.summary ? stderr : nullptr, json_);
    if (json_) {
        const bool written = !std::ferror(json_) && std::fclose(json_) == 0;
        json_ = nullptr;
        if (!written) {
            std::fprintf(stderr, "kel_bot: --summary-json could not write %s\n", settings_.summaryJsonPath.c_str());
            code = std::max(code, 1);
        }
    }
    return code;
}

int reportSummary(const Settings& settings, const RunSummary& summary, std::FILE* summaryOut, std::FILE* json) {
    if (summaryOut) std::fputs(summaryTable(summary).c_str(), summaryOut);
    if (json) std::fputs(toJson(summary).c_str(), json);
    const std::vector<std::string> failed = failedThresholds(settings.thresholds, summary);
    for (const std::string& f : failed) std::fprintf(stderr, "kel_bot: threshold failed: %s\n", f.c_str());
    std::fflush(stderr);
    return failed.empty() ? 0 : 3;
}

}  // namespace kel
