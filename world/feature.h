/*
 * Ties the world part of the bot to the core through four tables, gathered in kWorldFeature.
 * Options write BotSettings, enter-world work arms timers in the BotRecord, steps act on them
 * during a bot's turn, and routes pair message types with handlers. One option can run through all
 * four: --drop stores an item, armDrop sets its due time, dropTurn throws it once that has come,
 * and onDropResult takes the answer and arms the move that moveTick sends.
 */
#pragma once
#include <cstdint>

#include "core/feature.h"
#include "protocol/catalogue.h"
#include "world/ground_items.h"
#include "world/handshake.h"
#include "world/player_actions.h"
#include "world/walking.h"
#include "world/web_files.h"
#include "world/world_log.h"

namespace kel {

// The world's options: the circle, the chat, the skills and the sleep, the
// winch's gate, ground items, the password and the link drop, the web files.
bool applySkills(ValueReader& p, BotSettings& b);
// Takes ITEM or ITEM:AMOUNT, split at the first colon. Without a colon the amount already in the
// settings stays.
bool applyDrop(ValueReader& p, BotSettings& b);
// Takes A or A:B in whole seconds, with B being 5 when left out. Both numbers must parse before
// either is stored, so a false return leaves the settings as they were.
bool applyDropLink(ValueReader& p, BotSettings& b);

// The second string of a row names another option, mostly that of the row above, so renaming an
// option means changing the row that refers to it; --count, --seconds and --query are not in this
// table. Rows with nullptr for the value name are plain switches, and their functions leave the
// reader alone. The numbered help texts continue each other: text 9 opens a bracket that 10
// closes, and 25 begins a line that 26 ends. A new text must not come between such a pair.
inline constexpr OptionRow kWorldOptions[] = {
    {"--x", "--count", [](ValueReader& p, BotSettings& b) { return p.float32Value(b.walk.originX); }, "X",
     HelpGroup::Client, nullptr,
     {{5, " [--x 0]"},
      {38, "  The bots walk circles around (x, y, z); setPlayerPosition(botId, x, y, z) in a server script moves "
       "them.\n"}}},
    {"--y", "--x", [](ValueReader& p, BotSettings& b) { return p.float32Value(b.walk.originY); }, "Y",
     HelpGroup::Client, nullptr, {{6, " [--y 0]"}}},
    {"--z", "--y", [](ValueReader& p, BotSettings& b) { return p.float32Value(b.walk.originZ); }, "Z",
     HelpGroup::Client, nullptr, {{7, " [--z 0]"}}},
    {"--radius", "--z", [](ValueReader& p, BotSettings& b) { return p.float32Value(b.walk.radius); }, "R",
     HelpGroup::Client, nullptr, {{8, " [--radius 300]\n"}}},
    {"--chat", "--radius",
     [](ValueReader& p, BotSettings& b) { b.actions.chatText = p.nextArgument(); return true; }, "TEXT",
     HelpGroup::Client, nullptr, {{9, "          [--chat \"/command or text\""}}},
    {"--chat-at", "--chat", [](ValueReader& p, BotSettings& b) { return p.int32Value(b.actions.chatAtSeconds); }, "S",
     HelpGroup::Client, nullptr, {{10, " [--chat-at 0]]"}}},
    {"--chat-lobby", "--chat-at",
     [](ValueReader&, BotSettings& b) { b.actions.chatToLobby = true; return true; }, nullptr,
     HelpGroup::Client, nullptr, {{35, " --chat-lobby (the --chat line to the party chat),"}}},
    {"--password", "--seconds",
     [](ValueReader& p, BotSettings& b) { b.handshake.password = p.nextArgument(); return true; }, "PW",
     HelpGroup::Client, nullptr, {{14, " [--password pw]\n"}}},
    {"--skills", "--password", applySkills, "N,N,...",
     HelpGroup::Client, nullptr,
     {{11, " [--skills 22,23]"},
      {17, "  --skills = skill numbers (ESkill) the bots report as their own, like the game client\n"}}},
    {"--sleep", "--skills",
     [](ValueReader& p, BotSettings& b) { return p.float32Value(b.actions.sleepHours); }, "HOURS",
     HelpGroup::Client, nullptr,
     {{12, " [--sleep 8]"},
      {18, "  --sleep = hours the bots sleep in a bed right after entering the world (onPlayerSleep on the "
       "server)\n"}}},
    {"--gate", "--sleep",
     [](ValueReader& p, BotSettings& b) { return p.int32List(p.nextArgument(), b.actions.gatePositions); }, "N,N,...",
     HelpGroup::Client, nullptr,
     {{20, "  --gate 3,2,1,0"},
      {24, "         = turn a winch like a player: one gate position every few seconds (Old Camp main gate: 4 "
       "closed, 0 open)\n"}}},
    {"--gate-every", "--gate",
     [](ValueReader& p, BotSettings& b) { return p.float32Value(b.actions.gateEverySeconds); }, "S",
     HelpGroup::Client, nullptr, {{21, " [--gate-every 4]"}}},
    {"--gate-trigger", "--gate-every",
     [](ValueReader& p, BotSettings& b) { b.actions.gateTrigger = p.nextArgument(); return true; }, "NAME",
     HelpGroup::Client, nullptr, {{22, " [--gate-trigger MainDoorEntranceOldCamp]"}}},
    {"--gate-user", "--gate-trigger",
     [](ValueReader& p, BotSettings& b) { b.actions.gateUser = p.nextArgument(); return true; }, "NAME",
     HelpGroup::Client, nullptr, {{23, " [--gate-user <winch actor>]\n"}}},
    {"--drop", "--gate-user", applyDrop, "ITEM[:AMOUNT]",
     HelpGroup::Client, nullptr,
     {{25, "  --drop ItMw_1H_Torch[:amount] = throw that item 2 s after entering the world (ground items);"}}},
    {"--take", "--drop", [](ValueReader&, BotSettings& b) { b.groundItems.takeItems = true; return true; }, nullptr,
     HelpGroup::Client, nullptr, {{26, " --take = pick up every ground item it gets\n"}}},
    {"--drop-link", "--take", applyDropLink, "A[:B]",
     HelpGroup::Client, nullptr,
     {{27, "  --drop-link A:B = lose the connection A s after entering the world (no goodbye), connect again B s "
       "later with the resume token\n"}}},
    {"--files", "--query", [](ValueReader&, BotSettings& b) { b.webFiles.downloadFiles = true; return true; }, nullptr,
     HelpGroup::Client, nullptr, {{19, "  --files = download the server's web UI files and check them (SHA-256)\n"}}},
};

// The link drop ends the turn of a bot in the world; the gate and the drop wait for the world.
inline bool dropLinkTurn(RunContext& run, BotRecord& bot, uint64_t now) {
    // The test for the world comes first, so dropLinkStep is not called outside it and the turn
    // goes on. The bool is the step's own result, which is why kWorldSteps lists this function
    // without the step wrapper.
    return bot.inWorld() && dropLinkStep(run, bot, now);
}
// dropTick checks only its due time, so the test for the world has to be made here. A due time
// that passes while the bot is outside stays set.
inline void dropTurn(RunContext& run, BotRecord& bot, uint64_t now) {
    if (bot.inWorld()) dropTick(run, bot, now);
}

// A step sees what the steps before it changed in the same turn: a chat timed
// from the Welcome goes out before entering, a bot that enters also walks at once.
inline constexpr TurnStep kWorldSteps[] = {
    step<chatTick>, step<enterWorldStep>, dropLinkTurn,       step<gateTick>,
    step<dropTurn>, step<moveTick>,       step<pickUpTick>,   step<walkStep>,
};

// Only the player actions send (EnterWorld, Skills, Sleep); the rest arm timers.
inline constexpr EnterWorldWork kWorldEnterWorld[] = {enterWorldActions, armDropLink, armDrop};

// Each message type stands here once. Several handlers complete what a step began or prepare what
// a step will do: GroundItemAdded fills the list that pickUpTick empties, TakeResult settles its
// request, and DropResult settles the throw. The ground item handlers check in.ok() themselves
// after reading, and a new handler has to do the same before it uses the fields.
inline constexpr Route kWorldRoutes[] = {
    {msg::Welcome, onWelcome},
    {msg::Rejected, onRejected},
    {msg::PlayerJoined, onPlayerJoined},
    {msg::PlayerLeft, onPlayerLeft},
    {msg::StreamIn, onStreamIn},
    {msg::StreamOut, onStreamOut},
    {msg::CharacterCommand, onCharacterCommand},
    {msg::ChatLine, onChatLine},
    {msg::ClientScript, onClientScript},
    {msg::ClientScriptsDone, onClientScriptsDone},
    {msg::ClientEvent, onClientEvent},
    {msg::NpcControl, onNpcControl},
    {msg::SnapshotRequest, onSnapshotRequest},
    {msg::CharacterSkills, onCharacterSkills},
    {msg::WorldTime, onWorldTime},
    {msg::FileManifest, onFileManifest},
    {msg::FileChunk, onFileChunk},
    {msg::WorldCallEvent, onWorldCallEvent},
    {msg::GroundItemAdded, onGroundItemAdded},
    {msg::GroundItemMoved, onGroundItemMoved},
    {msg::GroundItemRemoved, onGroundItemRemoved},
    {msg::DropResult, onDropResult},
    {msg::TakeResult, onTakeResult},
};

// Designated initialisers must follow the order in which Feature declares its members. The tables
// have static storage, so they outlive any use of this constant.
inline constexpr Feature kWorldFeature{
    .options = kWorldOptions, .steps = kWorldSteps, .enterWorld = kWorldEnterWorld, .routes = kWorldRoutes};

}  // namespace kel
