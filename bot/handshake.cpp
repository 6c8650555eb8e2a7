#include "bot/handshake.h"

#include "app/command_line.h"
#include "bot/link.h"
#include "identity/identity.h"
#include "platform/console.h"
#include "protocol/catalogue.h"
#include "protocol/writer.h"

namespace kel {

void sendHello(BotRecord& bot) {
    Writer w(msg::Hello);
    w.writeU32(kProtocolVersion);
    w.writeString(kVersion, 65535);
    w.writeString(bot.name, 65535);
    w.writeString(bot.settings->password, 65535);
    w.writeU32(static_cast<uint32_t>(bot.resumeToken));
    w.writeU32(static_cast<uint32_t>(bot.resumeToken >> 32));
    w.writeString("bot-" + bot.name, 64);
    w.writeString("", 17);
    w.writeString(publicKeyHex(bot.settings->identitySalt, bot.name), 64);
    bot.send(w, kReliable, kChannelMain);
}

void onWelcome(BotRecord& bot, MessageReader& in, uint64_t now) {
    constexpr uint8_t kResumedFlag = 0x02;
    constexpr uint8_t kCoopFlag = 0x04;

    bot.playerId = in.readU16();
    const uint16_t slots = in.readU16();
    const std::string serverName = in.readString(65535);
    const std::string serverText = in.readString(65535);

    uint8_t flags = 0;
    if (in.remaining() != 0) {
        flags = in.readU8();
        in.readF32();
        in.readU8();
    }
    uint16_t reconnectSeconds = 0;
    if (in.remaining() >= 10) {
        const uint64_t low = in.readU32();
        const uint64_t high = in.readU32();
        bot.resumeToken = (high << 32) | low;
        reconnectSeconds = in.readU16();
    }
    bot.coopServer = (flags & kCoopFlag) != 0;
    // A bot that stays out of lobbies chats from the Welcome on.
    if (bot.coopServer && bot.settings->lobbyAction == "none" && bot.chatDueMs == 0) {
        bot.chatDueMs = now + static_cast<uint64_t>(static_cast<int64_t>(bot.settings->chatAtSeconds) * 1000);
    }
    logLine("[%s] welcome: id %u, %u slots, server '%s' %s%s%s (reconnect %u s)\n", bot.name.c_str(),
            static_cast<unsigned>(bot.playerId), static_cast<unsigned>(slots), serverName.c_str(), serverText.c_str(),
            (flags & kResumedFlag) ? " - RESUMED (same slot)" : "", bot.coopServer ? " - CO-OP (lobbies)" : "",
            static_cast<unsigned>(reconnectSeconds));
    bot.welcomed = true;
}

void onRejected(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint8_t code = in.readU8();
    const std::string reason = in.readString(65535);
    logLine("[%s] rejected (%u): %s\n", bot.name.c_str(), static_cast<unsigned>(code), reason.c_str());
}

void armDropLink(BotRecord& bot, uint64_t now) {
    const int32_t after = bot.settings->dropLinkAfterSeconds;
    if (after > 0 && bot.reconnectAtMs == 0) bot.dropLinkDueMs = now + static_cast<uint64_t>(after) * 1000;
}

bool dropLinkStep(BotRecord& bot, uint64_t now) {
    if (bot.dropLinkDueMs == 0 || now < bot.dropLinkDueMs) return false;
    const int32_t back = bot.settings->dropLinkBackSeconds;
    bot.dropLinkDueMs = 0;
    bot.reconnectAtMs = now + static_cast<uint64_t>(static_cast<int64_t>(back) * 1000);
    dropLink(bot);
    bot.linkDropped = true;
    logLine("[%s] loses the connection (back in %d s)\n", bot.name.c_str(), back);
    return true;
}

void reconnect(BotRecord& bot) {
    bot.linkDropped = false;
    bot.welcomed = false;
    bot.inWorld = false;
    bot.connected = false;
    if (openLink(bot)) logLine("[%s] connects again with the resume token\n", bot.name.c_str());
}

}  // namespace kel
