#include "fleet/shard_tie.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "stats/summary_json.h"

namespace kel {
namespace {

using nlohmann::json;

constexpr uint64_t kFiguresEveryMs = 1000;
// How long a shard that has sent its final figures waits for the coordinator to take them.
constexpr uint32_t kGoodbyeWaitMs = 2000;

}  // namespace

ShardTie::ShardTie(std::unique_ptr<MessageChannel> channel, std::string coordinator, uint64_t startAtMs, bool local)
    : channel_(std::move(channel)), coordinator_(std::move(coordinator)), startAtMs_(startAtMs), local_(local) {}

bool ShardTie::waitForStart() {
    for (uint64_t now = nowMs(); now < startAtMs_ && !stopAsked_ && !stopRequested(); now = nowMs()) {
        listen(static_cast<uint32_t>(std::min<uint64_t>(startAtMs_ - now, 10)));
    }
    nextFiguresMs_ = startAtMs_ + kFiguresEveryMs;
    return !stopAsked_;
}

void ShardTie::listen(uint32_t waitMs) {
    for (const MessageChannel::Event& e : channel_->service(waitMs)) {
        if (e.kind == MessageChannel::Event::Kind::Gone) {
            gone_ = stopAsked_ = true;
            std::fprintf(stderr, "kel_bot: the coordinator at %s is gone; this shard stops\n", coordinator_.c_str());
            continue;
        }
        if (e.kind != MessageChannel::Event::Kind::Message) continue;
        const json m = json::parse(e.text, nullptr, false);
        try {
            if (m.is_object() && m.value("type", "") == shard_message::kStop) {
                stopAsked_ = true;
                std::fprintf(stderr, "kel_bot: the coordinator stops the run: %s\n",
                             printable(m.value("why", "")).c_str());
            }
        } catch (const json::exception&) {
            // A message of another shape is no stop.
        }
    }
}

std::vector<StallEpisode> ShardTie::newStalls(const RunReports& reports) {
    const std::vector<StallEpisode>& ended = reports.endedStalls();
    std::vector<StallEpisode> episodes(ended.begin() + static_cast<std::ptrdiff_t>(stallsSent_), ended.end());
    stallsSent_ = ended.size();
    return episodes;
}

void ShardTie::sendFigures(const RunSummary& soFar, const RunReports& reports, uint64_t now) {
    nextFiguresMs_ = now + kFiguresEveryMs;
    if (gone_) return;
    channel_->send(0, json{{"type", shard_message::kFigures}, {"summary", json::parse(toJson(soFar))},
                           {"rttMs", reports.lastRoundTrips()}, {"stalled", soFar.fleet.stalled},
                           {"mostStalled", reports.lastMostStalled()}, {"stalls", newStalls(reports)}}.dump());
    channel_->flush();
}

void ShardTie::finish(const RunReports& reports, int code) {
    if (gone_) return;
    channel_->send(0, json{{"type", shard_message::kFinal}, {"summary", json::parse(toJson(*reports.finalSummary()))},
                           {"code", code}, {"stalls", newStalls(reports)}}.dump());
    channel_->close(0);
    // The coordinator has the figures when the goodbye is through.
    const uint64_t end = nowMs() + kGoodbyeWaitMs;
    while (nowMs() < end) {
        for (const MessageChannel::Event& e : channel_->service(10)) {
            if (e.kind == MessageChannel::Event::Kind::Gone) return;
        }
    }
}

}  // namespace kel
