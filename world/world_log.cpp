#include "world/world_log.h"

#include <cstdint>
#include <string>

#include "protocol/convert.h"
#include "world/world_call.h"
#include "world/world_log_messages.h"

namespace kel {
namespace {

unsigned u(uint32_t v) { return static_cast<unsigned>(v); }
double d(float v) { return static_cast<double>(v); }

}  // namespace

// The handlers below log what they read whether or not the message was complete,
// except where noted: a short message shows as zeros and empty texts.

void onPlayerJoined(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<PlayerJoined>(in);
    run.log.line("[%s] player joined: %u %s\n", bot.name.c_str(), u(m.playerId), m.name.c_str());
}

void onPlayerLeft(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<PlayerLeft>(in);
    run.log.line("[%s] player left: %u\n", bot.name.c_str(), u(m.playerId));
}

void onStreamIn(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<StreamIn>(in);
    if (run.log.quiet()) return;
    const bool npc = (m.flags & StreamIn::kNpcFlag) != 0;
    const std::string classText = npc ? " class " + m.className : std::string();
    run.log.line("[%s] stream in: %u %s%s at (%.0f, %.0f, %.0f)%s\n", bot.name.c_str(), u(m.id), npc ? "NPC " : "",
                 m.name.c_str(), d(m.position.x), d(m.position.y), d(m.position.z), classText.c_str());
}

void onStreamOut(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<StreamOut>(in);
    run.log.line("[%s] stream out: %u\n", bot.name.c_str(), u(m.id));
}

void onChatLine(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<ChatLine>(in);
    const bool lobby = m.mark == 1;
    run.log.line("[%s] chat%s: %s\n", bot.name.c_str(), lobby ? " [lobby]" : "", m.text.c_str());
}

void onClientEvent(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<ClientEvent>(in);
    run.log.line("[%s] client event '%s'\n", bot.name.c_str(), m.name.c_str());
}

void onNpcControl(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<NpcControl>(in);
    run.log.line("[%s] NPC %u control: %u\n", bot.name.c_str(), u(m.npcId), u(m.control));
}

void onSnapshotRequest(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<SnapshotRequest>(in);
    run.log.line("[%s] snapshot requested for %u\n", bot.name.c_str(), u(m.character));
}

// A skill byte missing from a short message shows as 0 and ends the list.
void onCharacterSkills(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CharacterSkills>(in);
    if (run.log.quiet()) return;
    std::string list;
    for (size_t i = 0; i < m.skills.size(); ++i) {
        if (i > 0) list += ',';
        list += std::to_string(m.skills[i]);
    }
    run.log.line("[%s] skills of character %u: %u [%s]\n", bot.name.c_str(), u(m.character), u(m.count),
                 list.c_str());
}

void onWorldTime(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<WorldTime>(in);
    const int32_t s = truncateToInt32(m.timeOfDay);
    const int hours = (s / 3600) % 24;
    const int minutes = (s / 60) % 60;
    run.log.line("[%s] world time %02d:%02d, pace %.1f%s\n", bot.name.c_str(), hours, minutes, d(m.pace),
                 (m.flags & WorldTime::kSetNowFlag) ? " (set now)" : "");
}

// Unlike the other handlers, a world call is logged only when complete.
void onWorldCallEvent(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<WorldCallEvent>(in);
    if (!in.ok() || run.log.quiet()) return;
    const WorldCallRecord& call = m.record;
    const std::string callerText =
        m.caller == WorldCallEvent::kKeptState ? std::string("the kept state") : "player " + std::to_string(m.caller);
    const bool hasUser = !call.user.empty();
    run.log.line("[%s] world call from %s: kind %u '%s' %s %s %s = %g%s%s\n", bot.name.c_str(), callerText.c_str(),
                 u(call.kind), call.name.c_str(), call.message.c_str(), call.target.c_str(), call.property.c_str(),
                 d(call.value), hasUser ? " user " : "", hasUser ? call.user.c_str() : "");
}

}  // namespace kel
