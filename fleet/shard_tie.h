#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_channel.h"
#include "stats/summary.h"

namespace kel {

// The messages of a coordinated run, one JSON object each with its "type".
namespace shard_message {
inline constexpr const char* kJoin = "join";        // shard: {version}
inline constexpr const char* kPing = "ping";        // shard: {t: its clock}
inline constexpr const char* kPong = "pong";        // coordinator: {t: as sent, clock: its own}
inline constexpr const char* kReady = "ready";      // shard: {offsetMs, rttMs}
inline constexpr const char* kRun = "run";          // coordinator: {words, plan, shard, of, local, figuresFile, startAt}
inline constexpr const char* kRefused = "refused";  // coordinator: {why}
inline constexpr const char* kFigures = "figures";  // shard, once a second: {summary, rttMs: the round trips now}
inline constexpr const char* kFinal = "final";      // shard, at its end: {summary, code}
inline constexpr const char* kStop = "stop";        // coordinator: {why}
}  // namespace shard_message

// A shard's side of a coordinated run (kel_bot --join) once the run is
// known: it waits for the common start, sends its figures once a second,
// stops when the coordinator says so or is gone, and sends its final figures.
class ShardTie {
public:
    // startAtMs: the common start on this process's clock (platform/clock.h);
    // local: a worker of --workers, whose coordinator prints the run's banner.
    ShardTie(std::unique_ptr<MessageChannel> channel, std::string coordinator, uint64_t startAtMs, bool local);

    bool local() const { return local_; }
    uint64_t startAtMs() const { return startAtMs_; }
    // Waits for the common start; false when the run was stopped meanwhile.
    bool waitForStart();
    // Once a pass: the coordinator's word, waiting up to waitMs for it.
    void listen(uint32_t waitMs = 0);
    // Once a second, the figures so far.
    bool figuresDue(uint64_t now) const { return now >= nextFiguresMs_; }
    void sendFigures(const RunSummary& soFar, const std::vector<uint32_t>& roundTrips, uint64_t now);
    // The coordinator asked the shards to stop, or is gone.
    bool stopAsked() const { return stopAsked_; }
    bool coordinatorGone() const { return gone_; }
    // The shard's own final figures and exit code, then the goodbye.
    void finish(const RunSummary& summary, int code);

private:
    std::unique_ptr<MessageChannel> channel_;
    std::string coordinator_;
    uint64_t startAtMs_;
    bool local_;
    uint64_t nextFiguresMs_ = 0;
    bool stopAsked_ = false;
    bool gone_ = false;
};

}  // namespace kel
