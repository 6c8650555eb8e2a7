#pragma once
#include <cstdint>
#include <deque>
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
    // Gives each bot its network and, when a link is shaped or the sends
    // are batched, puts the socket layer under the bots' links (run.sockets).
    // A shaped run (shapedRun) has no bots yet: the networks of its shares
    // and personas are listed now, and each bot gets its own from give().
    // --io auto that cannot batch says so in one line and sends plainly.
    // False, after one line on standard error, when a bot's network or
    // --io batch cannot be had in this process.
    bool start(const Settings& settings, RunContext& run, std::vector<BotRecord>& bots, bool shapedRun);
    // A shaped run's bot, made in its slot, before its link opens: its
    // network by its number in the fleet, and a conditioner of its own that
    // replaces the slot's last one.
    void give(BotRecord& bot, size_t slot, uint64_t number);

    bool batching() const { return batching_; }
    uint32_t seed() const { return seed_; }

private:
    NetworkFigures& figuresOf(const NetConditions& net);

    const Settings* settings_ = nullptr;
    std::vector<NetworkFigures>* networks_ = nullptr;
    bool shaped_ = false;
    std::deque<LinkConditioner> conditioners_;
    std::vector<std::unique_ptr<LinkConditioner>> bySlot_;  // a shaped run's, one per slot
    bool batching_ = false;
    uint32_t seed_ = 0;
};

}  // namespace kel
