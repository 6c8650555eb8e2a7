#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bot_record.h"
#include "core/run_context.h"

namespace kel {

// Arms every entry of the co-op script against the start just recorded in
// bot.lobby.startMs; called by the LobbyStart handler.
void startStoryTimeline(RunContext& run, BotRecord& bot);

// Takes the BLAKE2b tag of the --coop-saved file into s.story.coopSavedTag, once
// at start, so that no bot reads the file in its turn. False with why when
// the file cannot be read whole (platform/files.h).
bool readCoopSaved(BotSettings& s, std::string& why);

// The scripted co-op story actions of a bot whose lobby started the game.
void storyStep(RunContext& run, BotRecord& bot, uint64_t now);

// What a vote's answer, the CoopVoteDone of its kind and key, is matched by.
uint32_t voteAnswerKey(uint8_t kind, std::string_view key);

}  // namespace kel
