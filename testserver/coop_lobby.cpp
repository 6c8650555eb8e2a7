/*
 * Keeps the co-op lobbies of the test server and relays saves and hero snapshots between their
 * members. A client counts from onWelcomed until onDisconnect; in between, onMessage sorts its
 * messages to the handlers and tick sends the party state of lobbies that play. A game starts in a
 * fixed order: all members are ready, the leader confirms, the others report an announced save as
 * loaded, and the leader starts. Membership is held twice, in the player's lobby number and in the
 * lobby's member list, and create, join and leave must change both together.
 */
#include "testserver/coop_lobby.h"

#include <algorithm>

#include "platform/format.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/walking_messages.h"
#include "testserver/server.h"

namespace kel::testserver {
namespace {

// Gives the %u in the format strings exactly the type it expects, whatever type uint32_t is on the
// platform.
unsigned u(uint32_t v) { return static_cast<unsigned>(v); }

}  // namespace

// Begins with a blank player record, without which onMessage ignores the client, and shows the
// newcomer the lobbies that exist already.
void CoopLobby::onWelcomed(ServerContext& ctx, ClientInfo& info) {
    players_[info.client] = Player{};
    ctx.sendTo(info.client, listMessage(ctx));
}

void CoopLobby::onMessage(ServerContext& ctx, ClientInfo& info, uint8_t type, MessageReader& in, uint8_t channel) {
    const auto player = players_.find(info.client);
    if (player == players_.end()) return;  // not welcomed
    switch (type) {
        case msg::LobbyRequest:
            onLobbyRequest(ctx, info, in);
            break;
        case msg::SaveUploadBegin:
            onSaveBegin(ctx, info, in);
            break;
        case msg::SaveUploadChunk:
            onSaveChunk(ctx, info, in, channel);
            break;
        case msg::SaveReady:
            onSaveReady(ctx, info);
            break;
        case msg::HeroSnapshot:
            onHeroSnapshot(ctx, info, in);
            break;
        case msg::EnterWorld: {
            const auto m = readMessage<EnterWorld>(in);
            // Makes tick report the player as in the world, at the position that each later
            // PlayerState renews.
            player->second.inWorld = true;
            player->second.position = m.position;
            ctx.log(format("coop: %s enters the world", info.name.c_str()));
            break;
        }
        case msg::PlayerState:
            player->second.position = readMessage<PlayerState>(in).position;
            break;
        default:
            break;
    }
}

void CoopLobby::onDisconnect(ServerContext& ctx, ClientInfo& info) {
    if (!players_.count(info.client)) return;
    // Must come before the erase below, because leave finds the lobby through the player record.
    // The flag is false since nobody is left to be told.
    leave(ctx, info.client, false);
    players_.erase(info.client);
}

void CoopLobby::tick(ServerContext& ctx) {
    const uint64_t now = ctx.nowMs();
    if (now < nextPartyMs_) return;
    // Counts from the current time, not from the missed moment, so a late tick sends one party
    // state and no burst to catch up.
    nextPartyMs_ = now + kPartyEveryMs;
    for (const auto& [id, lobby] : lobbies_) {
        if (!lobby.playing) continue;
        PartyState party;
        for (uint32_t client : lobby.members) {
            const Player& p = players_[client];
            const ClientInfo* info = ctx.client(client);
            const uint32_t rtt = ctx.roundTripMs(client);
            // The id is 0xFFFF if the context does not know the client. The round trip is capped
            // at kPingLost before it is narrowed to 16 bits; uncapped, 70000 would wrap to 4464.
            party.entries.push_back({.playerId = info ? info->playerId : uint16_t{0xFFFF},
                                     .name = nameOf(ctx, client),
                                     .pingMs = static_cast<uint16_t>(std::min<uint32_t>(rtt, PartyEntry::kPingLost)),
                                     .flags = p.inWorld ? PartyEntry::kInWorld : uint8_t{0},
                                     .position = p.position});
        }
        sendToMembers(ctx, lobby, encode(party));
    }
}

void CoopLobby::onLobbyRequest(ServerContext& ctx, ClientInfo& info, MessageReader& in) {
    const auto m = readMessage<LobbyRequest>(in);
    const char* who = info.name.c_str();
    // Checked before anything is done, so a damaged request changes no lobby; the fields read from
    // it serve the log alone.
    if (!in.ok()) {
        ctx.log(format("coop: %s sent a lobby request (kind %u) that is cut short or too long - ignored", who, u(m.kind)));
        return;
    }
    switch (m.kind) {
        case LobbyRequest::kCreate:
            create(ctx, info, m.name);
            break;
        case LobbyRequest::kJoin:
            join(ctx, info, m.lobbyId);
            break;
        case LobbyRequest::kLeave:
            // leave would return silently without a lobby; the test is here so that the log
            // mentions it. A client that asks to leave gets an empty LobbyState as its answer,
            // hence the true.
            if (lobbyOf(info.client)) {
                leave(ctx, info.client, true);
            } else {
                ctx.log(format("coop: %s leaves, but is in no lobby", who));
            }
            break;
        case LobbyRequest::kReady:
            setReady(ctx, info, m.ready != 0);
            break;
        case LobbyRequest::kConfirm:
            confirm(ctx, info);
            break;
        case LobbyRequest::kStart:
            start(ctx, info, m);
            break;
        default:
            ctx.log(format("coop: %s sent a lobby request of kind %u - ignored", who, u(m.kind)));
            break;
    }
}

void CoopLobby::create(ServerContext& ctx, ClientInfo& info, const std::string& name) {
    // A client is in one lobby at most. The old one is left without an answer to the client, since
    // the state of the new lobby follows at once.
    if (lobbyOf(info.client)) leave(ctx, info.client, false);
    Lobby& lobby = lobbies_[nextLobby_];
    // The number serves as key and as id, and is advanced only here: with nextLobby_ at 5, the
    // lobby is stored under 5 with id 5, and the next one gets 6.
    lobby.id = nextLobby_++;
    lobby.name = name;
    lobby.leader = info.client;
    lobby.members = {info.client};
    players_[info.client].lobby = lobby.id;
    ctx.log(format("coop: %s creates lobby %u '%s'", info.name.c_str(), u(lobby.id), name.c_str()));
    sendState(ctx, lobby);
    sendListToAll(ctx);
}

void CoopLobby::join(ServerContext& ctx, ClientInfo& info, uint32_t lobbyId) {
    const char* who = info.name.c_str();
    const auto it = lobbies_.find(lobbyId);
    // All reasons to refuse are checked before the client leaves its present lobby, so a failed
    // attempt costs it nothing. The test for a missing lobby must come first, as the others look
    // into the one found.
    const char* refusal = nullptr;
    if (it == lobbies_.end()) {
        refusal = "there is no such lobby";
    } else if (it->second.playing) {
        refusal = "it is playing";
    } else if (it->second.members.size() >= kCapacity) {
        refusal = "it is full";
    } else if (players_[info.client].lobby == lobbyId) {
        refusal = "it is a member already";
    }
    if (refusal) {
        ctx.log(format("coop: %s cannot join lobby %u: %s", who, u(lobbyId), refusal));
        return;
    }
    // A request for the client's own lobby was refused above, so the lobby left here is another
    // one, and closing it cannot remove the one that `it` points to.
    if (lobbyOf(info.client)) leave(ctx, info.client, false);
    Lobby& lobby = it->second;
    lobby.members.push_back(info.client);
    lobby.confirmed = false;  // the newcomer has not said it is ready
    players_[info.client].lobby = lobbyId;
    ctx.log(format("coop: %s joins lobby %u '%s' (%zu/%u)", who, u(lobbyId), lobby.name.c_str(), lobby.members.size(),
        u(kCapacity)));
    sendState(ctx, lobby);
    sendListToAll(ctx);
}

// The single way out of a lobby, used for a request, a disconnect and a move to another lobby. It
// may close the lobby, so pointers to it must not be used afterwards.
void CoopLobby::leave(ServerContext& ctx, uint32_t client, bool tellTheLeaver) {
    Lobby* lobby = lobbyOf(client);
    if (!lobby) return;
    const std::string who = nameOf(ctx, client);
    std::erase(lobby->members, client);
    lobby->ready.erase(client);
    // Keeps the count in start right, which subtracts the number of members holding the save from
    // the number of members.
    lobby->saveReady.erase(client);
    // 0 stands for no lobby; lobbyOf relies on no lobby having that number.
    players_[client].lobby = 0;
    if (tellTheLeaver) ctx.sendTo(client, encode(LobbyState{}));
    if (lobby->members.empty()) {
        // The id is copied because the erase destroys the lobby that the pointer refers to.
        const uint32_t id = lobby->id;
        ctx.log(format("coop: %s leaves lobby %u, which closes", who.c_str(), u(id)));
        lobbies_.erase(id);
    } else if (lobby->leader == client) {
        // join appends at the back, so the front is the member who has been there longest. The new
        // leader has to confirm again. saveReady may keep entries, but it is consulted only while
        // a save is announced, and onSaveBegin empties it.
        lobby->leader = lobby->members.front();
        lobby->confirmed = false;
        lobby->saveAnnounced = false;  // the save left with its owner
        ctx.log(format("coop: %s leaves lobby %u; %s leads it now", who.c_str(), u(lobby->id),
            nameOf(ctx, lobby->leader).c_str()));
        sendState(ctx, *lobby);
    } else {
        ctx.log(format("coop: %s leaves lobby %u", who.c_str(), u(lobby->id)));
        sendState(ctx, *lobby);
    }
    sendListToAll(ctx);
}

// Tells all members of the change, but not the other clients, since the lobby list does not show
// who is ready.
void CoopLobby::setReady(ServerContext& ctx, ClientInfo& info, bool ready) {
    Lobby* lobby = lobbyOf(info.client);
    if (!lobby) {
        ctx.log(format("coop: %s is ready, but in no lobby", info.name.c_str()));
        return;
    }
    if (ready) {
        lobby->ready.insert(info.client);
    } else {
        lobby->ready.erase(info.client);
    }
    ctx.log(format("coop: %s is %s in lobby %u (%zu of %zu ready)", info.name.c_str(), ready ? "ready" : "not ready",
        u(lobby->id), lobby->ready.size(), lobby->members.size()));
    sendState(ctx, *lobby);
}

void CoopLobby::confirm(ServerContext& ctx, ClientInfo& info) {
    Lobby* lobby = lobbyOf(info.client);
    if (!lobby || lobby->leader != info.client) {
        ctx.log(format("coop: %s confirms, but leads no lobby", info.name.c_str()));
        return;
    }
    // Relies on `ready` holding only members, each of them once. As leave removes the leaver from
    // it, a lobby with 2 of 3 ready can be confirmed once the third has left.
    if (lobby->ready.size() < lobby->members.size()) {
        ctx.log(format("coop: lobby %u not confirmed: %zu of %zu members ready", u(lobby->id), lobby->ready.size(),
            lobby->members.size()));
        return;
    }
    // A repeated confirmation is logged only the first time, yet still answered with the state.
    if (!lobby->confirmed) ctx.log(format("coop: lobby %u confirmed by %s", u(lobby->id), info.name.c_str()));
    lobby->confirmed = true;
    sendState(ctx, *lobby);
}

void CoopLobby::start(ServerContext& ctx, ClientInfo& info, const LobbyRequest& request) {
    Lobby* lobby = lobbyOf(info.client);
    if (!lobby || lobby->leader != info.client) {
        ctx.log(format("coop: %s starts, but leads no lobby", info.name.c_str()));
        return;
    }
    if (lobby->playing) return;
    if (!lobby->confirmed) {
        ctx.log(format("coop: lobby %u not started: not confirmed", u(lobby->id)));
        return;
    }
    if (lobby->saveAnnounced) {
        // The leader owns the save and is not waited for: with 4 members and 2 reports, 4 - 1 - 2
        // leaves 1 waiting. The subtraction is unsigned and cannot wrap as long as saveReady holds
        // only members other than the leader, which onSaveReady and leave see to.
        const size_t waiting = lobby->members.size() - 1 - lobby->saveReady.size();
        if (waiting > 0) {
            ctx.log(format("coop: lobby %u not started: %zu member(s) still load the save", u(lobby->id), waiting));
            return;
        }
    }
    LobbyStart m{.mode = request.startMode};
    // The options go out only with a new game and the save slot only with a load; for the other
    // mode the field keeps its default.
    if (request.startMode == StartMode::kNewGame) m.options = request.options;
    if (request.startMode == StartMode::kLoad) m.saveSlot = "lobby-" + std::to_string(lobby->id);
    // Set before the messages below are built, so that the state and the list already show the
    // lobby as playing. From here on join refuses newcomers.
    lobby->playing = true;
    ctx.log(format("coop: lobby %u starts %s for %zu member(s)", u(lobby->id),
        request.startMode == StartMode::kLoad ? "a saved game" : "a new game", lobby->members.size()));
    sendToMembers(ctx, *lobby, encode(m));
    sendState(ctx, *lobby);
    sendListToAll(ctx);
    for (uint32_t client : lobby->members) {
        const ClientInfo* member = ctx.client(client);
        // Lobby and player number together tell the requests apart: player 12 in lobby 3 is asked
        // with "hero-3-12".
        const std::string id =
            "hero-" + std::to_string(lobby->id) + "-" + std::to_string(member ? member->playerId : 0);
        ctx.sendTo(client, encode(HeroSnapshotRequest{id}));
        ctx.log(format("coop: asks %s for a hero snapshot (%s)", nameOf(ctx, client).c_str(), id.c_str()));
    }
}

void CoopLobby::onSaveBegin(ServerContext& ctx, ClientInfo& info, MessageReader& in) {
    const auto m = readMessage<SaveUploadBegin>(in);
    if (!in.ok()) return;
    Lobby* lobby = lobbyOf(info.client);
    if (!lobby || lobby->leader != info.client || lobby->playing) {
        ctx.log(format("coop: %s uploads a save, but leads no lobby that waits - ignored", info.name.c_str()));
        return;
    }
    // An empty save has nothing to pass on, and the start does not wait for it.
    lobby->saveAnnounced = m.size > 0;
    // Kept because the chunks do not carry the total, which each SaveData passed on to the members
    // must state.
    lobby->saveSize = m.size;
    // Whoever held an earlier save does not hold this one yet, so everybody has to report again
    // before the start.
    lobby->saveReady.clear();
    ctx.log(format("coop: %s uploads a save of %u bytes ('%s') for lobby %u", info.name.c_str(), u(m.size),
        m.description.c_str(), u(lobby->id)));
}

// Passes each chunk on as it arrives and stores nothing; the offset and the total let the
// receivers put the save together.
void CoopLobby::onSaveChunk(ServerContext& ctx, ClientInfo& info, MessageReader& in, uint8_t channel) {
    const auto m = readMessage<SaveUploadChunk>(in);
    Lobby* lobby = lobbyOf(info.client);
    // The test for a null lobby must stand before those that look into it. Without an announced
    // save there is no valid total to send along.
    if (!in.ok() || !lobby || lobby->leader != info.client || !lobby->saveAnnounced) {
        ctx.log(format("coop: %s sent a save chunk that belongs to no upload - ignored", info.name.c_str()));
        return;
    }
    const size_t passedOn = sendToMembers(
        ctx, *lobby, encode(SaveData{.total = lobby->saveSize, .offset = m.offset, .data = m.data}), info.client);
    ctx.log(format("coop: save chunk at %u, %zu bytes on channel %u, passed on to %zu member(s)", u(m.offset), m.data.size(),
        u(channel), passedOn));
}

// The leader is turned away because start already leaves it out of its count; an entry for it
// would hide a member who is still loading.
void CoopLobby::onSaveReady(ServerContext& ctx, ClientInfo& info) {
    Lobby* lobby = lobbyOf(info.client);
    if (!lobby || !lobby->saveAnnounced || lobby->leader == info.client) {
        ctx.log(format("coop: %s is ready to load, but no save is on its way to it", info.name.c_str()));
        return;
    }
    lobby->saveReady.insert(info.client);
    ctx.log(format("coop: %s holds the save of lobby %u (%zu of %zu)", info.name.c_str(), u(lobby->id),
        lobby->saveReady.size(), lobby->members.size() - 1));
}

void CoopLobby::onHeroSnapshot(ServerContext& ctx, ClientInfo& info, MessageReader& in) {
    const auto m = readMessage<HeroSnapshot>(in);
    const Lobby* lobby = lobbyOf(info.client);
    // The sender is left out, as it has the hero already. Without a lobby nothing is sent and the
    // log shows 0.
    const size_t passedOn = lobby ? sendToMembers(ctx, *lobby, encode(HeroData{m.hero}), info.client) : 0;
    ctx.log(format("coop: %s hero snapshot (%s): %s, passed on to %zu member(s)", info.name.c_str(), m.requestId.c_str(),
        m.hero.c_str(), passedOn));
}

// Returns null both for an unknown client and for one in no lobby, so callers need a single test.
// The pointer leads into lobbies_ and is good only until that lobby is erased.
CoopLobby::Lobby* CoopLobby::lobbyOf(uint32_t client) {
    const auto player = players_.find(client);
    if (player == players_.end()) return nullptr;
    const auto it = lobbies_.find(player->second.lobby);
    return it == lobbies_.end() ? nullptr : &it->second;
}

// Gives an empty name for a client the context does not know, so that building a message or a log
// line never fails on it.
std::string CoopLobby::nameOf(ServerContext& ctx, uint32_t client) const {
    const ClientInfo* info = ctx.client(client);
    return info ? info->name : std::string();
}

// Sends the complete state rather than the change, so a member that has just joined needs nothing
// from before.
void CoopLobby::sendState(ServerContext& ctx, const Lobby& lobby) {
    const ClientInfo* leader = ctx.client(lobby.leader);
    LobbyState m{.lobbyId = lobby.id,
                 .name = lobby.name,
                 .leaderId = leader ? leader->playerId : uint16_t{0xFFFF},
                 .flags = static_cast<uint8_t>((lobby.playing ? LobbyState::kPlaying : 0) |
                                               (lobby.confirmed ? LobbyState::kConfirmed : 0))};
    for (uint32_t client : lobby.members) {
        const ClientInfo* info = ctx.client(client);
        m.members.push_back({.playerId = info ? info->playerId : uint16_t{0xFFFF},
                             .name = nameOf(ctx, client),
                             .ready = static_cast<uint8_t>(lobby.ready.count(client))});
    }
    sendToMembers(ctx, lobby, encode(m));
}

Writer CoopLobby::listMessage(ServerContext& ctx) const {
    LobbyList m;
    for (const auto& [id, lobby] : lobbies_) {
        // The member count is narrowed to one byte. join keeps it within kCapacity, which must
        // therefore itself fit in a byte.
        m.entries.push_back({.lobbyId = id,
                             .name = lobby.name,
                             .label = "led by " + nameOf(ctx, lobby.leader),
                             .members = static_cast<uint8_t>(lobby.members.size()),
                             .capacity = kCapacity,
                             .flags = lobby.playing ? LobbyListEntry::kPlaying : uint8_t{0}});
    }
    return encode(m);
}

void CoopLobby::sendListToAll(ServerContext& ctx) {
    // Built once for all receivers, since the list does not depend on who reads it. It goes to
    // every welcomed client, in a lobby or not.
    const Writer list = listMessage(ctx);
    for (const auto& [client, player] : players_) ctx.sendTo(client, list);
}

// Returns how many members the message was handed to sendTo for, which says nothing about its
// arrival. The client in `except` is neither sent to nor counted.
size_t CoopLobby::sendToMembers(ServerContext& ctx, const Lobby& lobby, const Writer& message, uint32_t except) {
    size_t sent = 0;
    for (uint32_t client : lobby.members) {
        if (client == except) continue;
        ctx.sendTo(client, message);
        ++sent;
    }
    return sent;
}

}  // namespace kel::testserver
