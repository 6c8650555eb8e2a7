#include "world/handshake.h"

#include "core/answers.h"
#include "core/chat_schedule.h"
#include "core/identity_keys.h"
#include "core/link.h"
#include "platform/clock.h"
#include "protocol/messages/handshake_messages.h"

namespace kel {

void sendHello(RunContext& run, BotRecord& bot, uint64_t now) {
    Hello hello;
    hello.playerName = bot.name;
    hello.password = bot.settings->handshake.password;
    hello.resumeToken = bot.reconnect.resumeToken;
    hello.clientTag = "bot-" + bot.name;
    hello.identityKey = publicKeyHex(bot.settings->identity.identitySalt, bot.name);
    if (bot.send(hello)) awaitAnswer(run, bot, Request::Hello, now);
}

void onWelcome(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    answered(run, bot, Request::Hello, now);
    const auto m = readMessage<Welcome>(in);
    const uint8_t flags = m.flagsGroup ? m.flagsGroup->flags : 0;
    uint16_t reconnectSeconds = 0;
    if (m.tokenGroup) {
        bot.reconnect.resumeToken = m.tokenGroup->token;
        reconnectSeconds = m.tokenGroup->reconnectSeconds;
    }
    bot.playerId = m.playerId;
    bot.reconnect.resumed = (flags & Welcome::kResumedFlag) != 0;
    bot.coopServer = (flags & Welcome::kCoopFlag) != 0;
    // A bot that stays out of lobbies chats from the Welcome on.
    if (bot.coopServer && bot.settings->lobby.lobbyAction == "none") scheduleChat(run, bot, now);
    run.log.line("[%s] welcome: id %u, %u slots, server '%s' %s%s%s (reconnect %u s)\n", bot.name.c_str(),
                 static_cast<unsigned>(m.playerId), static_cast<unsigned>(m.slots), m.serverName.c_str(),
                 m.serverText.c_str(), (flags & Welcome::kResumedFlag) ? " - RESUMED (same slot)" : "",
                 bot.coopServer ? " - CO-OP (lobbies)" : "", static_cast<unsigned>(reconnectSeconds));
    if (bot.link.phase == LinkPhase::Connecting || bot.link.phase == LinkPhase::Connected) {
        setPhase(run, bot, LinkPhase::Welcomed, now);
    }
}

void onRejected(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    answered(run, bot, Request::Hello, now);
    const auto m = readMessage<Rejected>(in);
    run.log.line("[%s] rejected (%u): %s\n", bot.name.c_str(), static_cast<unsigned>(m.code), m.reason.c_str());
}

void armDropLink(RunContext&, BotRecord& bot, uint64_t now) {
    const int32_t after = bot.settings->handshake.dropLinkAfterSeconds;
    if (after > 0 && bot.reconnect.reconnectAtMs == 0) {
        bot.reconnect.dropLinkDueMs = dueTime(now, int64_t{after} * 1000);
    }
}

bool dropLinkStep(RunContext& run, BotRecord& bot, uint64_t now) {
    ReconnectState& r = bot.reconnect;
    if (r.dropLinkDueMs == 0 || now < r.dropLinkDueMs) return false;
    dropLinkFor(run, bot, static_cast<uint64_t>(bot.settings->handshake.dropLinkBackSeconds) * 1000, now);
    return true;
}

void dropLinkFor(RunContext& run, BotRecord& bot, uint64_t backMs, uint64_t now) {
    ReconnectState& r = bot.reconnect;
    r.dropLinkDueMs = 0;
    r.reconnectAtMs = dueTime(now, static_cast<int64_t>(backMs));
    dropLink(run, bot, now);
    if (backMs % 1000 == 0) {
        run.log.line("[%s] loses the connection (back in %llu s)\n", bot.name.c_str(),
                     static_cast<unsigned long long>(backMs / 1000));
    } else {
        run.log.line("[%s] loses the connection (back in %.1f s)\n", bot.name.c_str(),
                     static_cast<double>(backMs) / 1000.0);
    }
}

void reconnect(RunContext& run, BotRecord& bot, uint64_t now) {
    if (openLink(run, bot, now)) run.log.line("[%s] connects again with the resume token\n", bot.name.c_str());
}

}  // namespace kel
