#include "fleet/network.h"

#include <cstdio>
#include <random>
#include <string>

#include "platform/socket_layer.h"

namespace kel {

bool FleetNetwork::start(const Settings& settings, RunContext& run, std::vector<BotRecord>& bots) {
    seed_ = settings.netSeedGiven ? settings.netSeed : std::random_device{}();
    const FleetSlice slice = settings.slice();
    for (size_t local = 0; local < bots.size(); ++local) {
        const uint64_t index = slice.first + local;
        const size_t share = netShareOf(settings.netMix, index);
        const NetConditions& net =
            share < settings.netMix.size() ? settings.netMix[share].conditions : bots[local].settings->net;
        if (!net.impaired()) continue;
        conditioners_.emplace_back(net, seed_, index, run.figures.net);
        bots[local].conditioner = &conditioners_.back();
    }
    SocketLayer& layer = SocketLayer::instance();
    std::string why;
    if (!conditioners_.empty() && !layer.interposed(why)) {
        std::fprintf(stderr, "kel_bot: --net cannot shape the bots' links: %s\n", why.c_str());
        return false;
    }
    if (settings.io != IoMode::Plain) {
        batching_ = layer.startBatching(why);
        if (!batching_ && settings.io == IoMode::Batch) {
            std::fprintf(stderr, "kel_bot: --io batch: io_uring cannot take the bots' sends here (%s)\n", why.c_str());
            return false;
        }
        if (!batching_) {
            std::fprintf(stderr, "kel_bot: io_uring is not available (%s): sending plainly, one system call a datagram\n",
                         why.c_str());
        }
    }
    if (batching_ || !conditioners_.empty()) run.sockets = &layer;
    return true;
}

}  // namespace kel
