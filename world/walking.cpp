#include "world/walking.h"

#include <array>
#include <cmath>

#include "core/feature.h"
#include "core/link.h"
#include "protocol/messages/walking_messages.h"

namespace kel {
namespace {

constexpr uint64_t kWalkIntervalMs = 50;
constexpr float kAngleStep = 0.05f;
constexpr float kWalkSpeed = 300.0f;
constexpr float kDegreesPerRadian = 57.2958f;

}  // namespace

const char* commandName(uint8_t code) {
    static constexpr std::array<const char*, 35> kNames = {
        "?",           "SetHealth",     "SetMaxHealth",    "SetMana",        "SetMaxMana",
        "SetStrength", "SetDexterity",  "SetName",         "GiveItem",       "RemoveItem",
        "EquipItem",   "UnequipItem",   "ClearInventory",  "GrantSkill",     "SetPosition",
        "SetAngle",    "Kill",          "Respawn",         "Hit",            "SetImmortal",
        "SetKillableWithoutDefeat",     "SetCollision",    "SetFrozen",      "StopAnimation",
        "SetPassive",  "SetInteractable", "SetRelation",   "SitDown",        "StandUp",
        "UseLadder",   "SetLadderFast", "LightTorch",      "ExtinguishTorch", "Damage",
        "ShowNotification"};
    return code < kNames.size() ? kNames[code] : "?";
}

Vec3 circlePoint(const WalkState& walk) {
    return {walk.centerX + std::cos(walk.angle) * walk.radius, walk.centerY + std::sin(walk.angle) * walk.radius,
            walk.centerZ};
}

void enterWorldStep(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.link.phase != LinkPhase::Welcomed) return;
    // On a co-op server the bots enter only after their lobby started the game.
    if (bot.coopServer && !bot.lobby.started) return;
    bot.send(EnterWorld{.position = circlePoint(bot.walk)});
    setPhase(run, bot, LinkPhase::InWorld, now);
    enterWorldWork(run, bot, now);
}

void walkStep(RunContext& run, BotRecord& bot, uint64_t now) {
    WalkState& walk = bot.walk;
    if (!bot.inWorld() || now - walk.lastMoveMs < kWalkIntervalMs) return;
    // The interval and the lateness count within one link: a reconnection is
    // no late PlayerState.
    if (walk.lastMoveMs > bot.link.openedMs) {
        run.figures.stateIntervalMs.add(now - walk.lastMoveMs);
        run.figures.latenessMs.add(now - walk.lastMoveMs - kWalkIntervalMs);
    }
    walk.lastMoveMs = now;
    walk.angle += kAngleStep;
    const float c = std::cos(walk.angle);
    const float s = std::sin(walk.angle);
    PlayerState state;
    state.playerId = bot.playerId;
    state.position = {walk.centerX + c * walk.radius, walk.centerY + s * walk.radius, walk.centerZ};
    state.velocity = {-s * kWalkSpeed, c * kWalkSpeed, 0.0f};
    state.heading = walk.angle * kDegreesPerRadian + 90.0f;
    bot.send(state);
}

void onCharacterCommand(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<CharacterCommand>(in);
    const bool forMe = m.character == bot.playerId;
    if (forMe && m.command == CharacterCommand::kSetPosition) {
        const Vec3 p = in.readVec3();
        WalkState& walk = bot.walk;
        // Keep the angle and move the centre, so the bot stands exactly at the
        // point. A point that is not finite would put NaN into every later
        // PlayerState; it is logged and otherwise ignored.
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            walk.centerX = p.x - std::cos(walk.angle) * walk.radius;
            walk.centerY = p.y - std::sin(walk.angle) * walk.radius;
            walk.centerZ = p.z;
        }
        run.log.line("[%s] SetPosition -> (%.0f, %.0f, %.0f)\n", bot.name.c_str(), static_cast<double>(p.x),
                     static_cast<double>(p.y), static_cast<double>(p.z));
    } else if (forMe && m.command == CharacterCommand::kSetAngle) {
        const float angle = in.readF32();
        run.log.line("[%s] SetAngle %.0f (the bot keeps walking its circle)\n", bot.name.c_str(),
                     static_cast<double>(angle));
    } else {
        run.log.line("[%s] command %s for character %u (%zu bytes of arguments)\n", bot.name.c_str(),
                     commandName(m.command), static_cast<unsigned>(m.character), in.remaining());
    }
}

}  // namespace kel
