#pragma once
#include <cstdint>

#include "coop/lobby.h"
#include "coop/save_transfer.h"
#include "coop/story.h"
#include "coop/story_notices.h"
#include "core/feature.h"
#include "protocol/catalogue.h"

namespace kel {

// The co-op options: the story script, the lobby, the leader's save.
bool applyLobby(ValueReader& p, BotSettings& b);
bool applyCoopVote(ValueReader& p, BotSettings& b);
bool applyCoopEvent(ValueReader& p, BotSettings& b);
bool applyCoopNpc(ValueReader& p, BotSettings& b);
bool applyCoopConv(ValueReader& p, BotSettings& b);
bool applyCoopOp(ValueReader& p, BotSettings& b);
bool applyCoopSaved(ValueReader& p, BotSettings& b);
bool applyCoopSync(ValueReader& p, BotSettings& b);

inline constexpr OptionRow kCoopOptions[] = {
    {"--coop-ready-at", "--chat-lobby",
     [](ValueReader& p, BotSettings& b) { return p.int32Value(b.story.coopReadyAtSeconds); }, "S", HelpGroup::Story,
     "report the opening cutscene S s into the co-op game (the times below count from its start too)"},
    {"--coop-talk", "--coop-ready-at",
     [](ValueReader& p, BotSettings& b) {
         b.story.coopTalk = true;
         b.story.coopTalkText = p.nextArgument();
         return true;
     },
     "TEXT", HelpGroup::Story, "right after the cutscene report, the talk vote with TEXT"},
    {"--coop-vote", "--coop-talk", applyCoopVote, "KIND:KEY:VALUE@S", HelpGroup::Story,
     "vote VALUE (- = empty) on KEY at S s; $K in KEY stands for the conversation's key"},
    {"--coop-event", "--coop-vote", applyCoopEvent, "KIND:NAME@S", HelpGroup::Story, "send a story event at S s"},
    {"--coop-npc", "--coop-event", applyCoopNpc, "NAME:STATE@S", HelpGroup::Story,
     "report a story character's state at S s: a distance in cm, 'dead' anywhere for dead"},
    {"--coop-saved", "--auth-delay", applyCoopSaved, "FILE@S", HelpGroup::Story,
     "report the saved game FILE (its BLAKE2b tag) at S s"},
    {"--coop-sync", "--coop-saved",
     applyCoopSync, "S", HelpGroup::Story, "ask for a resynchronisation of the story at S s"},
    {"--coop-conv", "--coop-sync", applyCoopConv, "KIND[:F1[:F2[:F3]]]@S", HelpGroup::Story,
     "a conversation step at S s: start:NPC, menu:INDEX:TEXT[:sub], acting, or another kind"},
    {"--coop-op", "--coop-conv",
     applyCoopOp, "CODE[:A[:B]]@S", HelpGroup::Story, "a story operation CODE (0-255) with the texts A and B at S s"},
    {"--lobby", "--drop-link", applyLobby, "ACTION[:ARG]",
     HelpGroup::Client, nullptr,
     {{28, "  co-op server (<coop enabled=\"true\">): --lobby create[:name] | join[:id] | none (join = the first "
       "open lobby),"},
      {37, "         the bots enter the world only after their lobby started\n"}}},
    {"--ready", "--lobby", [](ValueReader&, BotSettings& b) { b.lobby.ready = true; return true; }, nullptr,
     HelpGroup::Client, nullptr, {{29, " --ready,\n"}}},
    {"--start", "--ready", [](ValueReader&, BotSettings& b) { b.lobby.start = true; return true; }, nullptr,
     HelpGroup::Client, nullptr,
     {{30, "         --start"},
      {32, " (the leader starts a new game once every member is ready / N members are in;"}}},
    {"--start-min", "--start", [](ValueReader& p, BotSettings& b) { return p.int32Value(b.lobby.startMin); }, "N",
     HelpGroup::Client, nullptr, {{31, " [--start-min N]"}}},
    {"--start-load", "--start-min",
     [](ValueReader&, BotSettings& b) {
         b.lobby.start = true;
         b.lobby.startLoad = true;
         return true;
     }, nullptr,
     HelpGroup::Client, nullptr, {{33, " --start-load = a saved game alone,"}}},
    {"--load-save", "--start-load",
     [](ValueReader& p, BotSettings& b) { b.save.loadSavePath = p.nextArgument(); return true; }, "FILE",
     HelpGroup::Client, nullptr, {{34, " --load-save file = the party loads that save: the members get it first),"}}},
    {"--leave-at", "--load-save",
     [](ValueReader& p, BotSettings& b) { return p.int32Value(b.lobby.leaveAtSeconds); }, "S",
     HelpGroup::Client, nullptr, {{36, " --leave-at S (leave the lobby S s after joining it);\n"}}},
};

// On a co-op server, a welcomed bot's lobby steps run until its lobby starts
// the game, its story steps after.
inline bool coopTurn(RunContext& run, BotRecord& bot, uint64_t now) {
    if (!bot.welcomed() || !bot.coopServer) return false;
    if (bot.lobby.started) {
        storyStep(run, bot, now);
    } else {
        lobbyStep(run, bot, now);
    }
    return false;
}

inline constexpr TurnStep kCoopSteps[] = {coopTurn};

inline constexpr Route kCoopRoutes[] = {
    {msg::LobbyList, onLobbyList},
    {msg::LobbyState, onLobbyState},
    {msg::LobbyStart, onLobbyStart},
    {msg::PartyState, onPartyState},
    {msg::SaveData, onSaveData},
    {msg::CoopWait, onCoopWait},
    {msg::CoopGo, onCoopGo},
    {msg::CoopVotes, onCoopVotes},
    {msg::CoopVoteDone, onCoopVoteDone},
    {msg::CoopHover, onCoopHover},
    {msg::CoopEventNotice, onCoopEventNotice},
    {msg::CoopNpcStates, onCoopNpcStates},
    {msg::CoopConversationNotice, onCoopConversationNotice},
    {msg::HeroSnapshotRequest, onHeroSnapshotRequest},
    {msg::HeroData, onHeroData},
};

inline constexpr Feature kCoopFeature{.options = kCoopOptions, .steps = kCoopSteps, .routes = kCoopRoutes};

}  // namespace kel
