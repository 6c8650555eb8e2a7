#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "fleet/settings.h"
#include "platform/link_conditioner.h"

namespace kel {

// The bots' links as the run shapes them: which network each bot has
// (--net, or its share of --net-mix), the conditioners that play those
// networks, and how the datagrams reach the kernel (--io).
class FleetNetwork {
public:
    // Lists the networks the run's bots will have and, when a link is shaped
    // or the sends are batched, puts the socket layer under the bots' links
    // (run.sockets), before any bot is made: a plain run's networks by its
    // bots' indices, a shaped run's (shapedRun) by its shares and personas.
    // --io auto that cannot batch says so in one line and sends plainly.
    // False, after one line on standard error, when a bot's network or
    // --io batch cannot be had in this process.
    bool start(const Settings& settings, RunContext& run, bool shapedRun);
    // A bot, made in its slot, before its link opens: its network by its
    // number in the fleet, and a conditioner of its own that replaces the
    // slot's last one.
    void give(BotRecord& bot, size_t slot, uint64_t number);

    bool batching() const { return batching_; }
    uint32_t seed() const { return seed_; }

private:
    NetworkFigures& figuresOf(const NetConditions& net);

    const Settings* settings_ = nullptr;
    std::vector<NetworkFigures>* networks_ = nullptr;
    bool shaped_ = false;
    std::vector<std::unique_ptr<LinkConditioner>> bySlot_;  // one per slot
    bool batching_ = false;
    uint32_t seed_ = 0;
};

}  // namespace kel
