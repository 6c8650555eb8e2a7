#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bot_settings.h"
#include "fleet/load_shape.h"
#include "platform/net_conditions.h"
#include "platform/send_batch.h"
#include "protocol/version.h"
#include "stats/report_options.h"

namespace kel {

// The bots of the whole fleet that one process runs (--shard K/N): indices
// first .. first + count - 1 of botCount.
struct FleetSlice {
    size_t first = 0;
    size_t count = 0;
};

// The run's options, filled once from the command line and read-only
// afterwards: what the fleet as a whole does, and the settings every bot shares.
struct Settings {
    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
    // The most bots the run holds at once, over all personas (with a shape: at
    // most that many); the banner and the socket check count these.
    int32_t botCount = 1;
    int32_t runSeconds = 0;        // with stages: at most until the last one ends
    bool queryMode = false;
    BotSettings bot;               // the command line's per-bot options
    // Who the bots are and how many run when (--plan, --stages, --arrival-rate).
    // Without a plan: one persona of --name and the command line's per-bot
    // options, weight 1; its bots are named as always (NAME alone for one bot).
    std::vector<Persona> personas;
    LoadShape shape;
    std::string planPath;          // --plan FILE
    bool stopOnFail = false;       // --stop-on-fail: end the run at the first failed --threshold
    // Beyond the game client's options: how the tool itself runs and reports.
    float spawnRate = 0.0f;        // --spawn-rate: bots started per second; 0 = all at once
    int32_t shardIndex = 1;        // --shard K/N: this process runs the K-th of N slices of the fleet
    int32_t shardCount = 1;
    ReportOptions reports;
    std::string chaosLogPath;      // --chaos-log FILE: where the chaos bots' last messages go
    std::string replayPath;        // --replay FILE: one bot sends that chaos log's messages again
    std::string replayShrinkPath;  // --replay-shrink OUT: the shortest prefix of it that kills a fresh server, to OUT
    std::vector<std::string> replayServer;  // --replay-server CMD: the words of the command that starts one
    std::string replayLog;         // with --replay-shrink: the --replay log as read at start, cut into its prefixes
    bool strict = false;           // --strict: an unknown argument is an error, not a warning
    bool quiet = false;            // --quiet: the bots' lines left out of standard output
    std::string mergeOutput;       // --merge OUT IN...: merge figures files instead of running
    std::vector<std::string> mergeInputs;
    std::vector<NetShare> netMix;  // --net-mix: shares of the fleet on presets, by bot number
    uint32_t netSeed = 0;          // --net-seed: every network decision follows it
    bool netSeedGiven = false;     // without it, a seed of the moment (the summary names it)
    IoMode io = IoMode::Auto;      // --io: how the bots' datagrams reach the kernel
    std::string compareBase;       // --compare BASE CURRENT: compare figures files instead of running
    std::string compareCurrent;
    // One run over several processes (docs/workers.md): a coordinator with
    // --workers N local worker processes or --expect N shards at --coordinate
    // HOST:PORT, or one shard that joins it (--join HOST:PORT).
    int32_t workers = 0;              // --workers N|auto; 0: none
    std::string coordinateAddress;    // --coordinate HOST:PORT
    int32_t expectShards = 0;         // --expect N
    std::string joinAddress;          // --join HOST:PORT
    int32_t joinWaitSeconds = 60;     // --join-wait S: how long the coordinator waits for its shards
    bool keepGoing = false;           // --keep-going: a lost shard neither stops the others nor fails the run
    bool coordinated() const { return workers > 0 || !coordinateAddress.empty(); }

    // The K-th of N equal slices of the botCount bots, in index order.
    FleetSlice slice() const {
        const auto whole = static_cast<uint64_t>(botCount);
        const uint64_t first = whole * static_cast<uint64_t>(shardIndex - 1) / static_cast<uint64_t>(shardCount);
        const uint64_t end = whole * static_cast<uint64_t>(shardIndex) / static_cast<uint64_t>(shardCount);
        return {static_cast<size_t>(first), static_cast<size_t>(end - first)};
    }
};

}  // namespace kel
