#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/figures.h"
#include "core/lobby_state.h"
#include "core/stalls.h"
#include "platform/log.h"

namespace kel {

class SharedRangeCoder;
class SocketLayer;

// What every step and handler of every bot shares: the server the run is
// against, the fleet-wide state, and where the log goes. What shapes each bot
// is in its own record (BotRecord::settings).
struct RunContext {
    std::string host;  // as the command line names it
    uint16_t port = 0;
    LogSink& log;
    OpenLobbies openLobbies;
    const SharedRangeCoder& rangeCoder;  // one for all the bots' hosts
    Figures figures;
    Stalls stalls;  // the bots' stalls, and the fleet's episodes of them
    // The bots' sockets are attached to it: it shapes their links, batches
    // their sends and counts what the kernel did not take. None in a bot
    // that runs without the fleet (the tests' harness).
    SocketLayer* sockets = nullptr;
    const char* io = "plain";  // how the bots' datagrams reach the kernel: "batch" or "plain"
    // The host's address (network order), found by the first bot whose
    // lookup succeeded; every later link of the run goes there. A name is
    // looked up once a run, not once a link: even a numeric address costs
    // glibc a netlink dump of the machine's addresses, which churn paid on
    // every arrival, and a slow resolver would hold up the loop each time.
    std::optional<uint32_t> hostAddress;
};

}  // namespace kel
