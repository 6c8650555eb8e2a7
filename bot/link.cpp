#include "bot/link.h"

#include <enet/enet.h>

#include <cerrno>
#include <cstring>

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

bool openLink(RunContext& run, BotRecord& bot) {
    const Settings& s = run.settings;
    ENetAddress address{};
    if (enet_address_set_host(&address, s.host.c_str()) != 0) {
        run.log.line("[%s] cannot resolve %s - this bot stops\n", bot.name.c_str(), s.host.c_str());
        bot.link = {.phase = LinkPhase::Finished};
        return false;
    }
    address.port = s.port;

    errno = 0;
    ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host) {
        run.log.line("[%s] cannot create its ENet host (%s) - this bot stops\n", bot.name.c_str(),
                     std::strerror(errno ? errno : ENOMEM));
        bot.link = {.phase = LinkPhase::Finished};
        return false;
    }
    host->maximumPacketSize = kMaxPacketSize;
    host->maximumWaitingData = kMaxWaitingData;
    if (!run.rangeCoder || !run.rangeCoder->attach(host)) enet_host_compress_with_range_coder(host);
    ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, 0);
    if (!peer) {
        enet_host_destroy(host);
        run.log.line("[%s] cannot start a connection to %s:%u - this bot stops\n", bot.name.c_str(), s.host.c_str(),
                     static_cast<unsigned>(s.port));
        bot.link = {.phase = LinkPhase::Finished};
        return false;
    }
    bot.enetHost = host;
    bot.link = {.peer = peer};
    return true;
}

void dropLink(BotRecord& bot) {
    if (bot.link.peer) enet_peer_reset(bot.link.peer);
    if (bot.enetHost) enet_host_destroy(bot.enetHost);
    bot.enetHost = nullptr;
    bot.link = {.phase = LinkPhase::Dropped};
}

void onDisconnect(RunContext& run, BotRecord& bot) {
    if (bot.connected()) {
        run.log.line("[%s] disconnected\n", bot.name.c_str());
    } else {
        run.log.line("[%s] no connection to %s:%u - is kel_server running on this port?\n", bot.name.c_str(),
                     run.settings.host.c_str(), static_cast<unsigned>(run.settings.port));
    }
    // The host stays until shutdown; only the peer is forgotten.
    bot.link = {.phase = LinkPhase::Finished};
}

}  // namespace kel
