#include "coop/lobby.h"

#include <string>

#include "coop/lobby_messages.h"
#include "coop/story.h"

namespace kel {

// Lobbies are not joined yet: a bot on a co-op server waits for a start.
void lobbyStep(RunContext&, BotRecord&, uint64_t) {}

void onLobbyStart(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now) {
    const auto m = readMessage<LobbyStart>(in);
    std::string detail;
    if (m.options) {
        detail = " difficulty " + m.options->difficultyPreset + " flags " + std::to_string(m.options->flags);
    } else if (m.saveSlot) {
        detail = " save slot " + *m.saveSlot;
    }
    run.log.line("[%s] the lobby starts the game (%s%s) - entering the world\n", bot.name.c_str(),
                 m.mode == LobbyStart::kLoad ? "load" : "new game", detail.c_str());
    bot.lobby.started = true;
    bot.lobby.startMs = now;
    startStoryTimeline(run, bot);
}

}  // namespace kel
