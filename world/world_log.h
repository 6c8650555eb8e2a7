#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "bot/bot_record.h"
#include "protocol/reader.h"

namespace kel {

// The body of StreamIn. The bot logs only id, flags, name, className and
// position; the later groups are read so that the whole record is consumed and
// are kept under their position in the record.
struct StreamInRecord {
    uint16_t id = 0;
    uint8_t flags = 0;  // bit 0: the character is an NPC
    std::string name;
    std::string className;
    Vec3 position;
    float group6 = 0;
    std::array<uint32_t, 4> group7{};
    std::array<float, 2> group8{};
    uint8_t group9 = 0;
    uint16_t group10 = 0xFFFF;
    std::array<std::string, 3> group11;
};

constexpr size_t kStreamInNameMax = 64;
constexpr size_t kStreamInTextMax = 128;

StreamInRecord readStreamInRecord(MessageReader& in);

// The world log: each handler reads its message and prints one line. None of
// them changes the bot or sends anything; `now` is not used.
void onPlayerJoined(BotRecord& bot, MessageReader& in, uint64_t now);
void onPlayerLeft(BotRecord& bot, MessageReader& in, uint64_t now);
void onStreamIn(BotRecord& bot, MessageReader& in, uint64_t now);
void onStreamOut(BotRecord& bot, MessageReader& in, uint64_t now);
void onChatLine(BotRecord& bot, MessageReader& in, uint64_t now);
void onClientEvent(BotRecord& bot, MessageReader& in, uint64_t now);
void onNpcControl(BotRecord& bot, MessageReader& in, uint64_t now);
void onSnapshotRequest(BotRecord& bot, MessageReader& in, uint64_t now);
void onCharacterSkills(BotRecord& bot, MessageReader& in, uint64_t now);
void onWorldTime(BotRecord& bot, MessageReader& in, uint64_t now);
void onWorldCallEvent(BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
