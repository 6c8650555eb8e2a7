#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// The open lobbies of the most recent LobbyList that any bot received; one list
// for the whole fleet, in the server's order.
using OpenLobbies = std::vector<uint32_t>;

// One bot's view of its co-op lobby.
struct LobbyClientState {
    bool requested = false;      // create or join sent; never cleared
    bool readySent = false;      // ready sent in the current lobby
    bool confirmed = false;      // confirmed flag from the last LobbyState
    bool started = false;        // LobbyStart received; never cleared
    uint32_t lobbyId = 0;        // 0 = none
    uint16_t leaderId = 0xFFFF;  // none
    int32_t members = 0;         // as announced by the last LobbyState
    uint64_t actionDueMs = 0;    // next create-or-join check
    uint64_t confirmDueMs = 0;
    uint64_t startDueMs = 0;
    uint64_t leaveAtMs = 0;      // 0 = not scheduled
    uint64_t startMs = 0;        // when LobbyStart arrived: the base of every story time
    uint64_t partyLogMs = 0;     // last party line
};

// What the bot does in the lobbies of a co-op server (--lobby, --ready, --start, --leave-at).
struct LobbySettings {
    std::string lobbyAction;
    std::string lobbyName;
    uint32_t lobbyJoinId = 0;
    bool ready = false;
    bool start = false;
    int32_t startMin = 1;
    bool startLoad = false;
    int32_t leaveAtSeconds = 0;
    bool operator==(const LobbySettings&) const = default;
};

}  // namespace kel
