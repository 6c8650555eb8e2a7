#include "core/link.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <cerrno>
#include <cstring>

#include "core/answers.h"
#include "platform/host_pool.h"
#include "platform/socket_layer.h"
#include "protocol/catalogue.h"

namespace kel {

SharedRangeCoder::SharedRangeCoder() : context_(enet_range_coder_create()) {}

SharedRangeCoder::~SharedRangeCoder() {
    if (context_) enet_range_coder_destroy(context_);
}

bool SharedRangeCoder::attach(ENetHost* host) const {
    if (!context_) return false;
    ENetCompressor compressor{};
    compressor.context = context_;
    compressor.compress = enet_range_coder_compress;
    compressor.decompress = enet_range_coder_decompress;
    compressor.destroy = nullptr;  // the context outlives every host
    enet_host_compress(host, &compressor);
    return true;
}

void setPhase(RunContext& run, BotRecord& bot, LinkPhase phase, uint64_t now) {
    const Link before = bot.link;
    if (phase != LinkPhase::Connected && phase != LinkPhase::Welcomed && phase != LinkPhase::InWorld) {
        run.stalls.linkEnds(run.figures, bot.link, now);
        // No answer to what the old link asked comes on a new one.
        endWaiting(run, bot, now);
        bot.link = {};
    }
    bot.link.phase = phase;
    run.figures.linkChanged(bot, before, now);
}

bool openLink(RunContext& run, BotRecord& bot, uint64_t now) {
    ENetAddress address{};
    if (!run.hostAddress) {
        // A failed lookup is not kept: the next bot tries again.
        if (enet_address_set_host(&address, run.host.c_str()) != 0) {
            run.log.line("[%s] cannot resolve %s - this bot stops\n", bot.name.c_str(), run.host.c_str());
            setPhase(run, bot, LinkPhase::Finished, now);
            return false;
        }
        run.hostAddress = address.host;
    }
    address.host = *run.hostAddress;
    address.port = run.port;

    errno = 0;
    const HostPlacement placement(bot.slot);
    ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host) {
        run.log.line("[%s] cannot create its ENet host (%s) - this bot stops\n", bot.name.c_str(),
                     std::strerror(errno ? errno : ENOMEM));
        setPhase(run, bot, LinkPhase::Finished, now);
        return false;
    }
    host->maximumPacketSize = kMaxPacketSize;
    host->maximumWaitingData = kMaxWaitingData;
    if (!run.rangeCoder.attach(host)) enet_host_compress_with_range_coder(host);
    ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, 0);
    if (!peer) {
        enet_host_destroy(host);
        run.log.line("[%s] cannot start a connection to %s:%u - this bot stops\n", bot.name.c_str(), run.host.c_str(),
                     static_cast<unsigned>(run.port));
        setPhase(run, bot, LinkPhase::Finished, now);
        return false;
    }
    if (run.sockets) run.sockets->attach(host->socket, bot.conditioner);
    bot.enetHost = host;
    setPhase(run, bot, LinkPhase::Connecting, now);
    bot.link.peer = peer;
    bot.link.openedMs = now;
    return true;
}

void closeHost(RunContext& run, BotRecord& bot) {
    if (!bot.enetHost) return;
    if (run.sockets) run.sockets->detach(bot.enetHost->socket);
    enet_host_destroy(bot.enetHost);
    bot.enetHost = nullptr;
    bot.link.peer = nullptr;
}

void dropLink(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.link.peer) enet_peer_reset(bot.link.peer);
    closeHost(run, bot);
    setPhase(run, bot, LinkPhase::Dropped, now);
}

uint64_t unacknowledgedForMs(const BotRecord& bot) {
    const ENetPeer* peer = bot.link.peer;
    // ENet takes a reliable message whose acknowledgement is late off the
    // sent list and stamps it anew when it sends it again, with earliestTimeout
    // set until the next acknowledgement: a message's own time says nothing
    // after a resend, the time of the last acknowledgement does.
    if (!peer || (enet_list_empty(&peer->sentReliableCommands) && peer->earliestTimeout == 0)) return 0;
    return ENET_TIME_DIFFERENCE(enet_time_get(), peer->lastReceiveTime);
}

void leaveServer(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.link.peer) enet_peer_disconnect(bot.link.peer, 1);
    if (bot.enetHost) enet_host_flush(bot.enetHost);
    setPhase(run, bot, LinkPhase::Finished, now);
}

void leaveRun(RunContext& run, BotRecord& bot, uint64_t now) {
    bot.leftRun = true;
    leaveServer(run, bot, now);
}

void onDisconnect(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.connected()) {
        run.log.line("[%s] disconnected\n", bot.name.c_str());
    } else {
        run.log.line("[%s] no connection to %s:%u - is kel_server running on this port?\n", bot.name.c_str(),
                     run.host.c_str(), static_cast<unsigned>(run.port));
    }
    // The host stays until shutdown; only the peer is forgotten.
    setPhase(run, bot, LinkPhase::Finished, now);
}

}  // namespace kel
