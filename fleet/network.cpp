#include "fleet/network.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "platform/socket_layer.h"

namespace kel {
namespace {

const char* kUnshaped = "none";

const NetConditions& networkOf(const Settings& settings, const BotRecord& bot, uint64_t index) {
    const size_t share = netShareOf(settings.netMix, index);
    return share < settings.netMix.size() ? settings.netMix[share].conditions : bot.settings->net;
}

}  // namespace

bool FleetNetwork::start(const Settings& settings, RunContext& run, std::vector<BotRecord>& bots) {
    seed_ = settings.netSeedGiven ? settings.netSeed : std::random_device{}();
    const FleetSlice slice = settings.slice();
    // The networks in use, in the order of their first bot, before any bot
    // refers to one: the list never moves after.
    std::vector<NetworkFigures>& networks = run.figures.networks;
    bool shaped = false;
    for (size_t local = 0; local < bots.size(); ++local) {
        const NetConditions& net = networkOf(settings, bots[local], slice.first + local);
        shaped = shaped || net.impaired();
        const std::string name = net.impaired() ? net.name : kUnshaped;
        if (std::none_of(networks.begin(), networks.end(), [&](const auto& n) { return n.name == name; })) {
            networks.push_back({name});
        }
    }
    if (!shaped) networks.clear();
    for (size_t local = 0; shaped && local < bots.size(); ++local) {
        const uint64_t index = slice.first + local;
        const NetConditions& net = networkOf(settings, bots[local], index);
        const std::string name = net.impaired() ? net.name : kUnshaped;
        NetworkFigures& figures =
            *std::find_if(networks.begin(), networks.end(), [&](const auto& n) { return n.name == name; });
        ++figures.bots;
        bots[local].network = &figures;
        if (!net.impaired()) continue;
        conditioners_.emplace_back(net, seed_, index, figures.tally);
        bots[local].conditioner = &conditioners_.back();
    }
    SocketLayer& layer = SocketLayer::instance();
    layer.countLossesIn(run.figures.sendsLost);
    run.sockets = &layer;
    std::string why;
    if (shaped && !layer.interposed(why)) {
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
    run.io = batching_ ? "batch" : "plain";
    return true;
}

}  // namespace kel
