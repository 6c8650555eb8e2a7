#pragma once
#include <cstdint>
#include <deque>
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
    // --io auto that cannot batch says so in one line and sends plainly.
    // False, after one line on standard error, when a bot's network or
    // --io batch cannot be had in this process.
    bool start(const Settings& settings, RunContext& run, std::vector<BotRecord>& bots);

    bool batching() const { return batching_; }
    uint32_t seed() const { return seed_; }

private:
    std::deque<LinkConditioner> conditioners_;
    bool batching_ = false;
    uint32_t seed_ = 0;
};

}  // namespace kel
