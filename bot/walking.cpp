#include "bot/walking.h"

#include <array>
#include <cmath>

#include "platform/console.h"
#include "protocol/catalogue.h"
#include "protocol/writer.h"
#include "world/player_actions.h"

namespace kel {
namespace {

constexpr uint64_t kWalkIntervalMs = 50;
constexpr float kAngleStep = 0.05f;
constexpr float kWalkSpeed = 300.0f;
constexpr uint8_t kSetPosition = 14;
constexpr uint8_t kSetAngle = 15;

void writeZeroF32(Writer& w, int count) {
    for (int i = 0; i < count; ++i) w.writeF32(0.0f);
}

void writeZeroU16(Writer& w, int count) {
    for (int i = 0; i < count; ++i) w.writeU16(0);
}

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

void enterWorldStep(BotRecord& bot, uint64_t now) {
    if (!bot.welcomed || bot.inWorld) return;
    // On a co-op server the bots enter only after their lobby started the game.
    if (bot.coopServer && !bot.coopStarted) return;
    Writer w(msg::EnterWorld);
    w.writeVec3(bot.centerX + std::cos(bot.angle) * bot.radius, bot.centerY + std::sin(bot.angle) * bot.radius,
                bot.centerZ);
    w.writeF32(0.0f);
    bot.send(w, kReliable, kChannelMain);
    bot.inWorld = true;
    enterWorldActions(bot, now);
}

void walkStep(BotRecord& bot, uint64_t now) {
    if (!bot.inWorld || now - bot.lastMoveMs < kWalkIntervalMs) return;
    bot.lastMoveMs = now;
    bot.angle += kAngleStep;
    const float c = std::cos(bot.angle);
    const float s = std::sin(bot.angle);

    Writer w(msg::PlayerState);
    w.writeU16(bot.playerId);
    w.writeVec3(bot.centerX + c * bot.radius, bot.centerY + s * bot.radius, bot.centerZ);
    w.writeVec3(-s * kWalkSpeed, c * kWalkSpeed, 0.0f);
    writeZeroF32(w, 6);
    w.writeF32(bot.angle * 57.2958f + 90.0f);
    writeZeroF32(w, 3);
    w.writeU16(0);
    writeZeroF32(w, 2);
    w.writeU8(255);
    w.writeU16(0);
    w.writeF32(0.0f);
    writeZeroU16(w, 6);
    w.writeF32(0.0f);
    w.writeF32(1.0f);
    writeZeroU16(w, 2);
    bot.send(w, kUnreliable, kChannelState);
}

void onCharacterCommand(BotRecord& bot, MessageReader& in, uint64_t) {
    const uint16_t character = in.readU16();
    const uint8_t code = in.readU8();
    if (character == bot.playerId && code == kSetPosition) {
        const Vec3 p = in.readVec3();
        // Keep the angle and move the centre, so the bot stands exactly at the point.
        bot.centerX = p.x - std::cos(bot.angle) * bot.radius;
        bot.centerY = p.y - std::sin(bot.angle) * bot.radius;
        bot.centerZ = p.z;
        logLine("[%s] SetPosition -> (%.0f, %.0f, %.0f)\n", bot.name.c_str(), static_cast<double>(p.x),
                static_cast<double>(p.y), static_cast<double>(p.z));
    } else if (character == bot.playerId && code == kSetAngle) {
        const float angle = in.readF32();
        logLine("[%s] SetAngle %.0f (the bot keeps walking its circle)\n", bot.name.c_str(),
                static_cast<double>(angle));
    } else {
        logLine("[%s] command %s for character %u (%zu bytes of arguments)\n", bot.name.c_str(), commandName(code),
                static_cast<unsigned>(character), in.remaining());
    }
}

}  // namespace kel
