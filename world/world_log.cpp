#include "world/world_log.h"

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "world/world_call.h"

namespace kel {
namespace {

constexpr size_t kLongTextMax = 65535;

unsigned u(uint32_t v) { return static_cast<unsigned>(v); }

// Truncation toward zero; NaN and values outside the int32 range give INT32_MIN,
// as the x86 conversion instruction does, instead of undefined behaviour.
int32_t truncateToInt32(float seconds) {
    if (!(seconds >= -2147483648.0f && seconds < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(seconds);
}

}  // namespace

StreamInRecord readStreamInRecord(MessageReader& in) {
    StreamInRecord r;
    r.id = in.readU16();
    r.flags = in.readU8();
    r.name = in.readString(kStreamInNameMax);
    r.className = in.readString(kStreamInTextMax);
    r.position = in.readVec3();
    r.group6 = in.readF32();
    for (auto& v : r.group7) v = in.readU32();
    for (auto& v : r.group8) v = in.readF32();
    r.group9 = in.readU8();
    r.group10 = in.readU16();
    for (auto& text : r.group11) text = in.readString(kStreamInTextMax);
    return r;
}

// The handlers below log what they read whether or not the message was complete,
// except where noted: a short message shows as zeros and empty texts.

void onPlayerJoined(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    const std::string name = in.readString(kLongTextMax);
    logLine("[%s] player joined: %u %s\n", bot.name.c_str(), u(id), name.c_str());
}

void onPlayerLeft(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    logLine("[%s] player left: %u\n", bot.name.c_str(), u(id));
}

void onStreamIn(BotRecord& bot, MessageReader& in, uint64_t) {
    const StreamInRecord r = readStreamInRecord(in);
    const bool npc = (r.flags & 1) != 0;
    const std::string classText = npc ? " class " + r.className : std::string();
    logLine("[%s] stream in: %u %s%s at (%.0f, %.0f, %.0f)%s\n", bot.name.c_str(), u(r.id), npc ? "NPC " : "",
            r.name.c_str(), static_cast<double>(r.position.x), static_cast<double>(r.position.y),
            static_cast<double>(r.position.z), classText.c_str());
}

void onStreamOut(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    logLine("[%s] stream out: %u\n", bot.name.c_str(), u(id));
}

void onChatLine(BotRecord& bot, MessageReader& in, uint64_t) {
    in.readU32();  // not used by the bot
    const std::string text = in.readString(kLongTextMax);
    // The lobby marker byte is optional.
    const bool lobby = in.remaining() >= 1 && in.readU8() == 1;
    logLine("[%s] chat%s: %s\n", bot.name.c_str(), lobby ? " [lobby]" : "", text.c_str());
}

void onClientEvent(BotRecord& bot, MessageReader& in, uint64_t) {
    const std::string event = in.readString(kLongTextMax);
    logLine("[%s] client event '%s'\n", bot.name.c_str(), event.c_str());
}

void onNpcControl(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    const uint8_t control = in.readU8();
    logLine("[%s] NPC %u control: %u\n", bot.name.c_str(), u(id), u(control));
}

void onSnapshotRequest(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    logLine("[%s] snapshot requested for %u\n", bot.name.c_str(), u(id));
}

// A skill byte missing from a short message shows as 0 and ends the list.
void onCharacterSkills(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t id = in.readU16();
    const uint16_t count = in.readU16();
    std::string list;
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        if (i > 0) list += ',';
        list += std::to_string(in.readU8());
    }
    logLine("[%s] skills of character %u: %u [%s]\n", bot.name.c_str(), u(id), u(count), list.c_str());
}

void onWorldTime(BotRecord& bot, MessageReader& in, uint64_t) {
    const float timeOfDay = in.readF32();
    const float pace = in.readF32();
    const uint8_t flags = in.readU8();
    const int32_t s = truncateToInt32(timeOfDay);
    const int hours = (s / 3600) % 24;
    const int minutes = (s / 60) % 60;
    logLine("[%s] world time %02d:%02d, pace %.1f%s\n", bot.name.c_str(), hours, minutes, static_cast<double>(pace),
            (flags & 1) ? " (set now)" : "");
}

// Unlike the other handlers, a world call is logged only when complete.
void onWorldCallEvent(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t caller = in.readU16();
    const WorldCallRecord call = readWorldCallRecord(in);
    if (!in.ok()) return;
    const std::string callerText = caller == 0xFFFF ? std::string("the kept state") : "player " + std::to_string(caller);
    const bool hasUser = !call.user.empty();
    logLine("[%s] world call from %s: kind %u '%s' %s %s %s = %g%s%s\n", bot.name.c_str(), callerText.c_str(),
            u(call.kind), call.name.c_str(), call.message.c_str(), call.target.c_str(), call.property.c_str(),
            static_cast<double>(call.value), hasUser ? " user " : "", hasUser ? call.user.c_str() : "");
}

}  // namespace kel
