#include "bot/link.h"

#include <enet/enet.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "protocol/catalogue.h"

namespace kel {

namespace {

void reportNoHost(BotRecord& bot, int err) {
    logLine("[%s] cannot create its ENet host (%s) - this bot stops\n", bot.name.c_str(), std::strerror(err));
    bot.finished = true;
}

}  // namespace

void reportNoSocket(BotRecord& bot) { reportNoHost(bot, EMFILE); }

bool openLink(BotRecord& bot) {
    const Settings& s = *bot.settings;
    ENetAddress address{};
    if (enet_address_set_host(&address, s.host.c_str()) != 0) {
        logLine("[%s] cannot resolve %s - this bot stops\n", bot.name.c_str(), s.host.c_str());
        bot.finished = true;
        return false;
    }
    address.port = s.port;

    errno = 0;
    ENetHost* host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host) {
        reportNoHost(bot, errno ? errno : ENOMEM);
        return false;
    }
    enet_host_compress_with_range_coder(host);
    ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, 0);
    if (!peer) {
        enet_host_destroy(host);
        logLine("[%s] cannot start a connection to %s:%u - this bot stops\n", bot.name.c_str(), s.host.c_str(),
                static_cast<unsigned>(s.port));
        bot.finished = true;
        return false;
    }
    bot.enetHost = host;
    bot.peer = peer;
    return true;
}

void dropLink(BotRecord& bot) {
    if (bot.peer) enet_peer_reset(bot.peer);
    if (bot.enetHost) enet_host_destroy(bot.enetHost);
    bot.peer = nullptr;
    bot.enetHost = nullptr;
}

}  // namespace kel
