#include "coop/lobby.h"

#include <string>

#include "coop/save_transfer.h"
#include "coop/story.h"
#include "core/answers.h"
#include "core/chat_schedule.h"
#include "platform/clock.h"
#include "protocol/convert.h"
#include "protocol/messages/lobby_messages.h"

namespace kel {
namespace {

constexpr uint64_t kLobbyActionEveryMs = 1500;
constexpr uint64_t kRetryEveryMs = 2000;  // the leader's confirm and start
constexpr uint64_t kPartyLineEveryMs = 3000;

const char* const kCreate = "create";
const char* const kJoin = "join";

LobbyRequest botStartRequest(const BotSettings& s) {
    if (s.lobby.startLoad) return {.kind = LobbyRequest::kStart, .startMode = StartMode::kLoad};
    return {.kind = LobbyRequest::kStart,
            .startMode = StartMode::kNewGame,
            .options = StartOptions{.difficultyPreset = "DifficultyPreset_Bot", .flags = 1}};
}

unsigned u(uint32_t v) { return static_cast<unsigned>(v); }

}  // namespace

bool sendLobbyRequest(BotRecord& bot, const LobbyRequest& request) { return bot.send(request); }

void lobbyStep(RunContext& run, BotRecord& bot, uint64_t now) {
    const BotSettings& s = *bot.settings;
    LobbyClientState& lobby = bot.lobby;
    const char* name = bot.name.c_str();

    if (lobby.lobbyId == 0 && !s.lobby.lobbyAction.empty() && now >= lobby.actionDueMs) {
        lobby.actionDueMs = now + kLobbyActionEveryMs;
        if (s.lobby.lobbyAction == kCreate && !lobby.requested) {
            lobby.requested = true;
            if (sendLobbyRequest(bot, {.kind = LobbyRequest::kCreate, .name = s.lobby.lobbyName})) {
                awaitAnswer(run, bot, Request::Lobby, now);
            }
            run.log.line("[%s] creates a lobby '%s'\n", name, s.lobby.lobbyName.c_str());
        } else if (s.lobby.lobbyAction == kJoin && !lobby.requested) {
            // Without an id of its own the bot takes the first open lobby any bot of the fleet was told of.
            uint32_t id = s.lobby.lobbyJoinId;
            if (id == 0 && !run.openLobbies.empty()) id = run.openLobbies.front();
            if (id != 0) {
                lobby.requested = true;
                if (sendLobbyRequest(bot, {.kind = LobbyRequest::kJoin, .lobbyId = id})) {
                    awaitAnswer(run, bot, Request::Lobby, now);
                }
                run.log.line("[%s] joins the lobby %u\n", name, u(id));
            }
        }
    }

    const bool member = lobby.lobbyId != 0;
    const bool leader = bot.playerId == lobby.leaderId;
    if (member && s.lobby.ready && !lobby.readySent) {
        lobby.readySent = true;
        sendLobbyRequest(bot, {.kind = LobbyRequest::kReady, .ready = 1});
        run.log.line("[%s] is ready\n", name);
    }

    // Readiness is the server's to judge; the leader asks until the lobby shows confirmed.
    const bool wantsStart = s.lobby.start || !s.save.loadSavePath.empty();
    if (member && wantsStart && leader && !lobby.confirmed && lobby.members >= s.lobby.startMin &&
        now >= lobby.confirmDueMs) {
        lobby.confirmDueMs = now + kRetryEveryMs;
        sendLobbyRequest(bot, {.kind = LobbyRequest::kConfirm});
        run.log.line("[%s] (leader) confirms the game\n", name);
    }

    if (member && lobby.confirmed && !s.save.loadSavePath.empty() && leader && !bot.save.uploaded) {
        uploadSave(run, bot);
    }

    if (member && lobby.confirmed && s.lobby.start && leader && now >= lobby.startDueMs) {
        lobby.startDueMs = now + kRetryEveryMs;
        sendLobbyRequest(bot, botStartRequest(s));
        run.log.line("[%s] (leader) starts %s\n", name, s.lobby.startLoad ? "a saved game" : "a new game");
    }

    if (member && lobby.leaveAtMs != 0 && now >= lobby.leaveAtMs) {
        lobby.leaveAtMs = 0;
        sendLobbyRequest(bot, {.kind = LobbyRequest::kLeave});
        run.log.line("[%s] leaves the lobby\n", name);
    }
}

void onLobbyList(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t) {
    const auto m = readMessage<LobbyList>(in);
    run.openLobbies.clear();
    for (const LobbyListEntry& e : m.entries) {
        if (!(e.flags & LobbyListEntry::kPlaying) && e.members < e.capacity) run.openLobbies.push_back(e.lobbyId);
    }
    if (run.log.quiet()) return;
    std::string text;
    for (const LobbyListEntry& e : m.entries) {
        const bool playing = (e.flags & LobbyListEntry::kPlaying) != 0;
        text += " [" + std::to_string(e.lobbyId) + " '" + e.name + "' " + e.label + " " + std::to_string(e.members) +
                "/" + std::to_string(e.capacity) + (playing ? " playing" : "") + "]";
    }
    run.log.line("[%s] lobbies: %u%s\n", bot.name.c_str(), u(m.count), text.c_str());
}

void onLobbyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<LobbyState>(in);
    answered(run, bot, Request::Lobby, now);
    LobbyClientState& lobby = bot.lobby;
    if (m.lobbyId != 0 && m.lobbyId != lobby.lobbyId) {
        const int32_t leaveAt = bot.settings->lobby.leaveAtSeconds;
        lobby.readySent = false;
        lobby.leaveAtMs = leaveAt > 0 ? dueTime(now, int64_t{leaveAt} * 1000) : 0;
        scheduleChat(run, bot, now);
    }
    lobby.lobbyId = m.lobbyId;
    lobby.leaderId = m.leaderId;
    lobby.members = m.memberCount;
    lobby.confirmed = (m.flags & LobbyState::kConfirmed) != 0;
    if (m.lobbyId == 0) {
        run.log.line("[%s] in no lobby\n", bot.name.c_str());
        return;
    }
    if (run.log.quiet()) return;
    std::string members;
    for (const LobbyMember& e : m.members) {
        members += " " + e.name + "(" + std::to_string(e.playerId) + (e.playerId == m.leaderId ? ",leader" : "") +
                   (e.ready ? ",ready" : "") + ")";
    }
    run.log.line("[%s] my lobby %u '%s'%s%s:%s\n", bot.name.c_str(), u(m.lobbyId), m.name.c_str(),
                 (m.flags & LobbyState::kPlaying) ? " (playing)" : "", lobby.confirmed ? " (confirmed)" : "",
                 members.c_str());
}

void onLobbyStart(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<LobbyStart>(in);
    if (!run.log.quiet()) {
        std::string detail;
        if (m.options) {
            detail = " difficulty " + m.options->difficultyPreset + " flags " + std::to_string(m.options->flags);
        } else if (m.saveSlot) {
            detail = " save slot " + *m.saveSlot;
        }
        run.log.line("[%s] the lobby starts the game (%s%s) - entering the world\n", bot.name.c_str(),
                     m.mode == StartMode::kLoad ? "load" : "new game", detail.c_str());
    }
    bot.lobby.started = true;
    bot.lobby.startMs = now;
    startStoryTimeline(run, bot);
}

void onPartyState(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<PartyState>(in);
    if (now - bot.lobby.partyLogMs < kPartyLineEveryMs) return;
    bot.lobby.partyLogMs = now;
    if (run.log.quiet()) return;
    std::string party;
    for (const PartyEntry& e : m.entries) {
        const std::string ping = e.pingMs == PartyEntry::kPingLost ? "lost" : std::to_string(e.pingMs) + " ms";
        const std::string place = (e.flags & PartyEntry::kInWorld)
                                      ? ", world at " + std::to_string(truncateToInt32(e.position.x)) + "," +
                                            std::to_string(truncateToInt32(e.position.y))
                                      : ", menu";
        party += " " + e.name + "(" + std::to_string(e.playerId) + ", " + ping + place + ")";
    }
    run.log.line("[%s] party:%s\n", bot.name.c_str(), party.c_str());
}

}  // namespace kel
