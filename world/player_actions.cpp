#include "world/player_actions.h"

#include <cmath>
#include <cstdint>

#include "platform/clock.h"
#include "protocol/messages/player_actions_messages.h"
#include "protocol/messages/world_call.h"

namespace kel {
namespace {

constexpr int64_t kFirstGateDelayMs = 2000;

// Seconds x 1000 in single precision, truncated toward zero. A product beyond
// the 64-bit range is clamped and NaN counts as 0, so no cast is undefined.
int64_t intervalMs(float seconds) {
    const float ms = seconds * 1000.0f;
    constexpr float kLimit = 9223372036854775808.0f;  // 2^63
    if (std::isnan(ms)) return 0;
    if (ms >= kLimit) return INT64_MAX;
    if (ms <= -kLimit) return INT64_MIN;
    return static_cast<int64_t>(ms);
}

}  // namespace

// The wire order on entering is EnterWorld, Skills, Sleep: nothing goes out in between.
void enterWorldActions(RunContext& run, BotRecord& bot, uint64_t now) {
    const BotSettings& s = *bot.settings;
    if (!s.actions.skills.empty()) {
        Skills skills;
        skills.character = bot.playerId;
        skills.skills = s.actions.skills;
        bot.send(skills);
    }
    bot.actions.gateDueMs = dueTime(now, kFirstGateDelayMs);
    scheduleChat(run, bot, now);
    if (s.actions.sleepHours > 0.0f) bot.send(Sleep{.hours = s.actions.sleepHours});
}

// Runs in or out of the world: a chat timed from the Welcome or a lobby goes out before entering.
void chatTick(RunContext&, BotRecord& bot, uint64_t now) {
    PlayerActionsState& a = bot.actions;
    const BotSettings& s = *bot.settings;
    if (s.actions.chatText.empty() || a.chatSent || a.chatDueMs == 0 || now < a.chatDueMs) return;
    Chat chat{.text = s.actions.chatText};
    if (s.actions.chatToLobby) chat.mark = Chat::kLobbyMark;
    bot.send(chat);
    a.chatSent = true;
}

void gateTick(RunContext& run, BotRecord& bot, uint64_t now) {
    PlayerActionsState& a = bot.actions;
    const BotSettings& s = *bot.settings;
    if (!bot.inWorld() || a.gateStep >= s.actions.gatePositions.size() || now < a.gateDueMs) return;
    const int32_t position = s.actions.gatePositions[a.gateStep++];
    WorldCall call;
    call.record.kind = 1;
    call.record.message = "Message.Door";
    call.record.target = s.actions.gateTrigger;
    call.record.property = "m_CurrentSection";
    call.record.user = s.actions.gateUser;
    call.record.value = static_cast<float>(position);
    bot.send(call);
    run.log.line("[%s] gate %s -> position %g\n", bot.name.c_str(), s.actions.gateTrigger.c_str(),
                 static_cast<double>(position));
    a.gateDueMs = dueTime(now, intervalMs(s.actions.gateEverySeconds));
}

}  // namespace kel
