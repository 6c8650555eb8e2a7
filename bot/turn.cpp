#include "bot/turn.h"

#include <enet/enet.h>

#include "bot/handshake.h"
#include "bot/link.h"
#include "bot/walking.h"
#include "coop/lobby.h"
#include "coop/story.h"
#include "identity/identity.h"
#include "world/dispatch.h"
#include "world/ground_items.h"
#include "world/player_actions.h"

namespace kel {
namespace {

void service(RunContext& run, BotRecord& bot, uint64_t now) {
    ENetEvent event;
    while (!bot.finished() && enet_host_service(bot.enetHost, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                bot.link.phase = LinkPhase::Connected;
                sendHello(run, bot);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                dispatchMessage(run, bot, event.packet->data, event.packet->dataLength, now);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                onDisconnect(run, bot);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

// A bot's timed actions, in their fixed order. A step sees what the steps before
// it changed in the same turn (a bot that enters the world also walks at once).
void timedActions(RunContext& run, BotRecord& bot, uint64_t now) {
    const bool coopGame = bot.welcomed() && bot.coopServer;
    if (coopGame && bot.lobby.started) storyStep(run, bot, now);
    if (coopGame && !bot.lobby.started) lobbyStep(run, bot, now);
    sendHeldSignature(run, bot, now);
    chatTick(run, bot, now);
    enterWorldStep(run, bot, now);
    if (bot.inWorld() && dropLinkStep(run, bot, now)) return;
    if (bot.inWorld()) gateTick(run, bot, now);
    if (bot.inWorld()) dropTick(run, bot, now);
    moveTick(run, bot, now);
    pickUpTick(run, bot, now);
    walkStep(run, bot, now);
}

}  // namespace

bool botTurn(RunContext& run, BotRecord& bot, uint64_t now) {
    bool active = false;
    if (bot.linkDropped()) {
        active = true;
        if (now < bot.reconnect.reconnectAtMs) return true;
        reconnect(run, bot);
    }
    if (!bot.finished() && bot.enetHost) service(run, bot, now);
    if (bot.finished()) return active;
    timedActions(run, bot, now);
    return true;
}

}  // namespace kel
