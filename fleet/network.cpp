#include "fleet/network.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "platform/socket_layer.h"

namespace kel {
namespace {

const char* kUnshaped = "none";

const NetConditions& networkOf(const Settings& settings, const NetConditions& own, uint64_t index) {
    const size_t share = netShareOf(settings.netMix, index);
    return share < settings.netMix.size() ? settings.netMix[share].conditions : own;
}

const std::string& nameOf(const NetConditions& net) {
    static const std::string unshaped = kUnshaped;
    return net.impaired() ? net.name : unshaped;
}

}  // namespace

NetworkFigures& FleetNetwork::figuresOf(const NetConditions& net) {
    return *std::find_if(networks_->begin(), networks_->end(), [&](const auto& n) { return n.name == nameOf(net); });
}

bool FleetNetwork::start(const Settings& settings, RunContext& run, bool shapedRun) {
    seed_ = settings.netSeedGiven ? settings.netSeed : std::random_device{}();
    settings_ = &settings;
    networks_ = &run.figures.networks;
    const FleetSlice slice = settings.slice();
    // The networks in use, in the order of their first bot (of their first
    // share or persona in a shaped run), before any bot refers to one: the
    // list never moves after. A plain run's bots have the command line's network.
    std::vector<const NetConditions*> inUse;
    if (shapedRun) {
        double mixed = 0;
        for (const NetShare& share : settings.netMix) {
            inUse.push_back(&share.conditions);
            mixed += share.percent;
        }
        if (mixed < 100) {
            for (const Persona& p : settings.personas) inUse.push_back(&p.bot.net);
        }
    } else {
        for (size_t local = 0; local < slice.count; ++local) {
            inUse.push_back(&networkOf(settings, settings.bot.net, slice.first + local));
        }
    }
    std::vector<NetworkFigures>& networks = *networks_;
    for (const NetConditions* net : inUse) {
        shaped_ = shaped_ || net->impaired();
        if (std::none_of(networks.begin(), networks.end(), [&](const auto& n) { return n.name == nameOf(*net); })) {
            networks.push_back({nameOf(*net)});
        }
    }
    if (!shaped_) networks.clear();
    SocketLayer& layer = SocketLayer::instance();
    layer.countLossesIn(run.figures.sendsLost);
    run.sockets = &layer;
    std::string why;
    if (shaped_ && !layer.interposed(why)) {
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

void FleetNetwork::give(BotRecord& bot, size_t slot, uint64_t number) {
    if (!shaped_) return;
    const NetConditions& net = networkOf(*settings_, bot.settings->net, number);
    NetworkFigures& figures = figuresOf(net);
    ++figures.bots;
    bot.network = &figures;
    if (bySlot_.size() <= slot) bySlot_.resize(slot + 1);
    bySlot_[slot].reset();
    bot.conditioner = nullptr;
    if (!net.impaired()) return;
    bySlot_[slot] = std::make_unique<LinkConditioner>(net, seed_, number, figures.tally);
    bot.conditioner = bySlot_[slot].get();
}

}  // namespace kel
