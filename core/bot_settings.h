#pragma once
#include <string>

#include "core/chaos_state.h"
#include "core/ground_items_state.h"
#include "core/identity_state.h"
#include "core/lobby_state.h"
#include "core/player_actions_state.h"
#include "core/reconnect_state.h"
#include "core/save_transfer_state.h"
#include "core/story_state.h"
#include "core/walking_state.h"
#include "core/web_files_state.h"
#include "platform/net_conditions.h"

namespace kel {

// What shapes one bot: its name, its network, and each part's own settings,
// grouped as BotRecord groups the parts' state (each group is declared beside
// that part's state in core/). The bots of one persona share one, read-only
// once the command line is read.
struct BotSettings {
    std::string baseName = "Bot";
    WalkSettings walk;                  // world/walking
    HandshakeSettings handshake;        // world/handshake
    PlayerActionsSettings actions;      // world/player_actions
    GroundItemsSettings groundItems;    // world/ground_items
    WebFilesSettings webFiles;          // world/web_files
    LobbySettings lobby;                // coop/lobby
    StorySettings story;                // coop/story
    SaveTransferSettings save;          // coop/save_transfer
    IdentitySettings identity;          // identity/identity
    ChaosSettings chaos;                // chaos/
    NetConditions net;  // --net: what the bot's network does to its datagrams
    bool operator==(const BotSettings&) const = default;
};

}  // namespace kel
