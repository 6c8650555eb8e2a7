#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// The options of a new game, in wire order. The bot sends the three extra
// texts empty.
struct StartOptions {
    static constexpr size_t kTextMax = 128;
    std::string difficultyPreset;
    std::string extra1, extra2, extra3;
    uint8_t flags = 0;
};
void serialize(auto& s, Is<StartOptions> auto& m) {
    s.string16(m.difficultyPreset, StartOptions::kTextMax);
    s.string16(m.extra1, StartOptions::kTextMax);
    s.string16(m.extra2, StartOptions::kTextMax);
    s.string16(m.extra3, StartOptions::kTextMax);
    s.u8(m.flags);
}

// How a lobby's game starts, in a start request and in LobbyStart.
struct StartMode {
    static constexpr uint8_t kNewGame = 1;
    static constexpr uint8_t kLoad = 2;
};

// LobbyRequest (23): a kind byte, then the fields of that kind.
struct LobbyRequest {
    static constexpr uint8_t kType = msg::LobbyRequest;
    static constexpr uint8_t kCreate = 1;   // name
    static constexpr uint8_t kJoin = 2;     // lobbyId
    static constexpr uint8_t kLeave = 3;    // nothing
    static constexpr uint8_t kReady = 4;    // ready
    static constexpr uint8_t kStart = 5;    // startMode, options
    static constexpr uint8_t kConfirm = 7;  // nothing
    static constexpr size_t kNameCap = 64;
    uint8_t kind = 0;
    std::string name;
    uint32_t lobbyId = 0;
    uint8_t ready = 0;  // the bot sends 1
    uint8_t startMode = 0;
    std::optional<StartOptions> options;  // after mode 1: a new game; read when any byte follows the mode
};
void serialize(auto& s, Is<LobbyRequest> auto& m) {
    s.u8(m.kind);
    switch (m.kind) {
        case LobbyRequest::kCreate:
            s.string16(m.name, LobbyRequest::kNameCap);
            break;
        case LobbyRequest::kJoin:
            s.u32(m.lobbyId);
            break;
        case LobbyRequest::kReady:
            s.u8(m.ready);
            break;
        case LobbyRequest::kStart:
            s.u8(m.startMode);
            if (m.startMode == StartMode::kNewGame) s.trailing(m.options, 1, [&](auto& o) { serialize(s, o); });
            break;
        default:
            break;
    }
}

// LobbyList ('\'): every lobby of the server.
struct LobbyListEntry {
    static constexpr uint8_t kPlaying = 0x01;
    uint32_t lobbyId = 0;
    std::string name;
    std::string label;  // shown after the name
    uint8_t members = 0;
    uint8_t capacity = 0;
    uint8_t flags = 0;
};
struct LobbyList {
    static constexpr uint8_t kType = msg::LobbyList;
    uint16_t count = 0;  // as announced; written as entries.size()
    // As read: reading stops after the first entry that ran short, which is kept
    // with zeros and empty texts where it ran short.
    std::vector<LobbyListEntry> entries;
};
void serialize(auto& s, Is<LobbyList> auto& m) {
    s.list(m.count, m.entries, [&](auto& e) {
        s.u32(e.lobbyId);
        s.string16(e.name, kLongTextMax);
        s.string16(e.label, kLongTextMax);
        s.u8(e.members);
        s.u8(e.capacity);
        s.u8(e.flags);
    });
}

// LobbyState (']'): the bot's own lobby; a lobby id of 0 means no lobby.
struct LobbyMember {
    uint16_t playerId = 0;
    std::string name;
    uint8_t ready = 0;  // non-zero = ready
};
struct LobbyState {
    static constexpr uint8_t kType = msg::LobbyState;
    static constexpr uint8_t kPlaying = 0x01;
    static constexpr uint8_t kConfirmed = 0x02;
    uint32_t lobbyId = 0;
    std::string name;
    uint16_t leaderId = 0;
    uint8_t flags = 0;
    uint8_t memberCount = 0;           // as announced; written as members.size()
    std::vector<LobbyMember> members;  // as read, like LobbyList's entries
};
void serialize(auto& s, Is<LobbyState> auto& m) {
    s.u32(m.lobbyId);
    s.string16(m.name, kLongTextMax);
    s.u16(m.leaderId);
    s.u8(m.flags);
    s.list(m.memberCount, m.members, [&](auto& e) {
        s.u16(e.playerId);
        s.string16(e.name, kLongTextMax);
        s.u8(e.ready);
    });
}

// LobbyStart ('^'): the lobby started the game. The options follow only a
// mode of 1, the save slot only a mode of 2, and each only when any byte is left.
struct LobbyStart {
    static constexpr uint8_t kType = msg::LobbyStart;
    uint8_t mode = StartMode::kNewGame;
    std::optional<StartOptions> options;
    std::optional<std::string> saveSlot;
};
void serialize(auto& s, Is<LobbyStart> auto& m) {
    s.u8(m.mode);
    if (m.mode == StartMode::kNewGame) {
        s.trailing(m.options, 1, [&](auto& o) { serialize(s, o); });
    } else if (m.mode == StartMode::kLoad) {
        s.trailing(m.saveSlot, 1, [&](auto& slot) { s.string16(slot, kLongTextMax); });
    }
}

// PartyState ('_'): where the members of a playing party are.
struct PartyEntry {
    static constexpr uint16_t kPingLost = 0xFFFF;
    static constexpr uint8_t kInWorld = 0x01;
    uint16_t playerId = 0;
    std::string name;
    uint16_t pingMs = 0;
    uint8_t flags = 0;
    Vec3 position;
};
struct PartyState {
    static constexpr uint8_t kType = msg::PartyState;
    uint8_t count = 0;                // as announced; written as entries.size()
    std::vector<PartyEntry> entries;  // as read, like LobbyList's entries
};
void serialize(auto& s, Is<PartyState> auto& m) {
    s.list(m.count, m.entries, [&](auto& e) {
        s.u16(e.playerId);
        s.string16(e.name, kLongTextMax);
        s.u16(e.pingMs);
        s.u8(e.flags);
        s.vec3(e.position);
    });
}

}  // namespace kel
