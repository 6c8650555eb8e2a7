#pragma once
#include "app/settings.h"
#include "core/lobby_state.h"
#include "platform/log.h"
#include "core/figures.h"

namespace kel {

class SharedRangeCoder;

// What every step and handler of every bot shares: the run's settings
// (read-only), the fleet-wide state, and where the log goes.
struct RunContext {
    const Settings& settings;
    LogSink& log;
    OpenLobbies openLobbies;
    const SharedRangeCoder& rangeCoder;  // one for all the bots' hosts
    Figures figures;
};

}  // namespace kel
