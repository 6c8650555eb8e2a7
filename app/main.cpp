#include <enet/enet.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/chaos_run.h"
#include "app/command_line.h"
#include "app/coordinator.h"
#include "app/start_files.h"
#include "fleet/fleet.h"
#include "platform/console.h"
#include "platform/fd_limit.h"
#include "platform/host_pool.h"
#include "platform/log.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "protocol/digest.h"
#include "query/query.h"
#include "stats/compare.h"
#include "stats/merge.h"

int main(int argc, char** argv) {
    const kel::ParseResult parsed = kel::parseCommandLine(argc, argv);
    switch (parsed.kind) {
        case kel::ParseResult::Kind::Help:
            kel::printHelp(stdout);
            return 0;
        case kel::ParseResult::Kind::Version:
            kel::printVersion(stdout);
            return 0;
        case kel::ParseResult::Kind::Error:
            std::fprintf(stderr, "%s\n", kel::printable(parsed.error).c_str());
            return 2;
        case kel::ParseResult::Kind::Run:
            break;
    }
    for (const std::string& warning : parsed.warnings) std::fprintf(stderr, "%s\n", kel::printable(warning).c_str());
    kel::Settings settings = parsed.settings;
    settings.reports.setup.commandLine.assign(argv, argv + argc);
    if (char host[256] = {}; gethostname(host, sizeof host - 1) == 0) settings.reports.setup.hostName = host;
    if (!settings.compareBase.empty()) {
        return kel::runCompare(settings.compareBase, settings.compareCurrent, settings.reports);
    }
    if (!settings.mergeOutput.empty()) return kel::runMerge(settings.mergeOutput, settings.mergeInputs, settings.reports);
    if (settings.coordinated()) {
        const int code = kel::runCoordinator(settings, std::vector<std::string>(argv + 1, argv + argc));
        kel::closingPause(kel::stopRequested());
        return code;
    }
    // A shard learns its run from the coordinator, then runs it as any other.
    std::unique_ptr<kel::ShardTie> tie;
    if (!settings.joinAddress.empty()) {
        if (kel::initializeEnetWithHostPool() != 0) return 1;
        kel::installInterruptHandler();
        kel::JoinedRun joined = kel::joinRun(settings);
        if (!joined.tie) return joined.code;
        settings = std::move(joined.settings);
        tie = std::move(joined.tie);
    }
    // A shrink cuts the log that prepareChaos read, --query or not.
    const bool shrink = !settings.replayShrinkPath.empty();
    if (std::string error; (!settings.queryMode || shrink) && !kel::prepareChaos(settings, error)) {
        std::fprintf(stderr, "%s\n", kel::printable(error).c_str());
        return 2;
    }
    if (shrink) return kel::runReplayShrink(settings);
    // Every bot needs a socket: a fleet larger than any process can hold
    // sockets for is a mistake on the command line, not a run.
    const uint64_t maxBots = kel::maxSocketsPerProcess();
    const uint64_t bots = settings.slice().count;
    if (!settings.queryMode && bots > maxBots) {
        const std::string shard = settings.shardCount > 1 ? " (this shard's " + std::to_string(bots) + ")" : "";
        const std::string what = settings.shape.shaped() || !settings.planPath.empty()
                                     ? "the run's up to " + std::to_string(settings.botCount) + " bots at once"
                                     : "--count " + std::to_string(settings.botCount);
        std::fprintf(stderr, "kel_bot: %s%s is more bots than this machine can run (at most %llu, one socket each)\n",
                     what.c_str(), shard.c_str(), static_cast<unsigned long long>(maxBots));
        return 2;
    }
    if ((!tie && kel::initializeEnetWithHostPool() != 0) || !kel::initCrypto()) return 1;
    if (std::string error; !settings.queryMode && !kel::readStartFiles(settings, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    if (settings.queryMode) {
        kel::FdLog log(STDOUT_FILENO);
        const int code = kel::runQuery(log, settings.host, settings.port);
        log.flush();
        enet_deinitialize();
        kel::closingPause(false);
        return code;
    }
    return kel::runFleet(settings, tie.get());
}
