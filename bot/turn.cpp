#include "bot/turn.h"

#include <enet/enet.h>

#include "bot/handshake.h"
#include "bot/walking.h"
#include "coop/lobby.h"
#include "coop/story.h"
#include "identity/identity.h"
#include "platform/console.h"
#include "world/dispatch.h"
#include "world/ground_items.h"
#include "world/player_actions.h"

namespace kel {
namespace {

void onDisconnect(BotRecord& bot) {
    if (bot.connected) {
        logLine("[%s] disconnected\n", bot.name.c_str());
    } else {
        logLine("[%s] no connection to %s:%u - is kel_server running on this port?\n", bot.name.c_str(),
                bot.settings->host.c_str(), static_cast<unsigned>(bot.settings->port));
    }
    bot.connected = false;
    bot.finished = true;
    bot.peer = nullptr;
}

void service(BotRecord& bot, uint64_t now) {
    ENetEvent event;
    while (!bot.finished && enet_host_service(bot.enetHost, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                bot.connected = true;
                sendHello(bot);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                dispatchMessage(bot, event.packet->data, event.packet->dataLength, now);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                onDisconnect(bot);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

// A bot's timed actions, in their fixed order. A step sees what the steps before
// it changed in the same turn (a bot that enters the world also walks at once).
void timedActions(BotRecord& bot, uint64_t now) {
    if (bot.welcomed && bot.coopServer && bot.coopStarted) storyStep(bot, now);
    if (bot.welcomed && bot.coopServer && !bot.coopStarted) lobbyStep(bot, now);
    sendHeldSignature(bot, now);
    chatTick(bot, now);
    enterWorldStep(bot, now);
    if (bot.inWorld && dropLinkStep(bot, now)) return;
    if (bot.inWorld) gateTick(bot, now);
    if (bot.inWorld) dropTick(bot, now);
    moveTick(bot, now);
    pickUpTick(bot, now);
    walkStep(bot, now);
}

}  // namespace

bool botTurn(BotRecord& bot, uint64_t now) {
    bool active = false;
    if (bot.linkDropped) {
        active = true;
        if (now < bot.reconnectAtMs) return true;
        reconnect(bot);
    }
    if (!bot.finished && bot.enetHost) service(bot, now);
    if (bot.finished) return active;
    timedActions(bot, now);
    return true;
}

}  // namespace kel
