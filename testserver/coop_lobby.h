#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/messages/lobby_messages.h"
#include "protocol/reader.h"
#include "testserver/feature.h"

namespace kel::testserver {

// Co-op lobbies as kel_testserver --coop runs them. Bots create, list, join and
// leave lobbies; the leader confirms once every member is ready and then starts
// a new game or a saved one. A save that the leader uploads is passed on to the
// other members in chunks, and the start waits until each of them has said
// SaveReady. Playing lobbies get a party state every second, and each member is
// asked for a hero snapshot when its game starts; the answer goes to the others.
class CoopLobby final : public Feature {
public:
    static constexpr uint8_t kCapacity = 4;
    static constexpr uint64_t kPartyEveryMs = 1000;

    void onWelcomed(ServerContext& ctx, ClientInfo& info) override;
    void onMessage(ServerContext& ctx, ClientInfo& info, uint8_t type, MessageReader& in, uint8_t channel) override;
    void onDisconnect(ServerContext& ctx, ClientInfo& info) override;
    void tick(ServerContext& ctx) override;

private:
    struct Lobby {
        uint32_t id = 0;
        std::string name;
        uint32_t leader = 0;            // client
        std::vector<uint32_t> members;  // clients, in the order they came
        std::set<uint32_t> ready;
        bool confirmed = false;
        bool playing = false;
        bool saveAnnounced = false;  // the leader's save is on its way to the others
        uint32_t saveSize = 0;
        std::set<uint32_t> saveReady;  // members that hold the whole save
    };
    // A welcomed client.
    struct Player {
        uint32_t lobby = 0;  // 0 = none
        bool inWorld = false;
        Vec3 position;
    };

    void onLobbyRequest(ServerContext& ctx, ClientInfo& info, MessageReader& in);
    void create(ServerContext& ctx, ClientInfo& info, const std::string& name);
    void join(ServerContext& ctx, ClientInfo& info, uint32_t lobbyId);
    void leave(ServerContext& ctx, uint32_t client, bool tellTheLeaver);
    void setReady(ServerContext& ctx, ClientInfo& info, bool ready);
    void confirm(ServerContext& ctx, ClientInfo& info);
    void start(ServerContext& ctx, ClientInfo& info, const LobbyRequest& request);
    void onSaveBegin(ServerContext& ctx, ClientInfo& info, MessageReader& in);
    void onSaveChunk(ServerContext& ctx, ClientInfo& info, MessageReader& in, uint8_t channel);
    void onSaveReady(ServerContext& ctx, ClientInfo& info);
    void onHeroSnapshot(ServerContext& ctx, ClientInfo& info, MessageReader& in);

    Lobby* lobbyOf(uint32_t client);
    std::string nameOf(ServerContext& ctx, uint32_t client) const;
    void sendState(ServerContext& ctx, const Lobby& lobby);
    Writer listMessage(ServerContext& ctx) const;
    void sendListToAll(ServerContext& ctx);
    // To every member of the lobby but one (0 = to all).
    size_t sendToMembers(ServerContext& ctx, const Lobby& lobby, const Writer& message, uint32_t except = 0);

    std::map<uint32_t, Lobby> lobbies_;
    std::map<uint32_t, Player> players_;  // by client
    uint32_t nextLobby_ = 1;
    uint64_t nextPartyMs_ = 0;
};

}  // namespace kel::testserver
