#include "coop/lobby_messages.h"

namespace kel {

void write(Writer& out, const StartOptions& m) {
    out.writeString(m.difficultyPreset, StartOptions::kTextMax);
    out.writeString(m.extra1, StartOptions::kTextMax);
    out.writeString(m.extra2, StartOptions::kTextMax);
    out.writeString(m.extra3, StartOptions::kTextMax);
    out.writeU8(m.flags);
}

void read(MessageReader& in, StartOptions& m) {
    m.difficultyPreset = in.readString(StartOptions::kTextMax);
    m.extra1 = in.readString(StartOptions::kTextMax);
    m.extra2 = in.readString(StartOptions::kTextMax);
    m.extra3 = in.readString(StartOptions::kTextMax);
    m.flags = in.readU8();
}

void StartBody::operator()(Writer& out) const {
    out.writeU8(mode);
    if (mode == StartMode::kNewGame) write(out, options);
}

void write(Writer& out, const LobbyRequest& m) {
    out.writeU8(m.kind);
    switch (m.kind) {
        case LobbyRequest::kCreate:
            LobbyNameBody{m.name}(out);
            break;
        case LobbyRequest::kJoin:
            LobbyIdBody{m.lobbyId}(out);
            break;
        case LobbyRequest::kReady:
            out.writeU8(m.ready);
            break;
        case LobbyRequest::kStart:
            out.writeU8(m.startMode);
            if (m.startMode == StartMode::kNewGame && m.options) write(out, *m.options);
            break;
        default:
            break;
    }
}

void read(MessageReader& in, LobbyRequest& m) {
    m.kind = in.readU8();
    switch (m.kind) {
        case LobbyRequest::kCreate:
            m.name = in.readString(LobbyNameBody::kCap);
            break;
        case LobbyRequest::kJoin:
            m.lobbyId = in.readU32();
            break;
        case LobbyRequest::kReady:
            m.ready = in.readU8();
            break;
        case LobbyRequest::kStart:
            m.startMode = in.readU8();
            if (m.startMode == StartMode::kNewGame && in.remaining() >= 1) m.options = readMessage<StartOptions>(in);
            break;
        default:
            break;
    }
}

void write(Writer& out, const LobbyList& m) {
    writeList<uint16_t>(out, m.entries, [&](const LobbyListEntry& e) {
        out.writeU32(e.lobbyId);
        out.writeString(e.name, kLongTextMax);
        out.writeString(e.label, kLongTextMax);
        out.writeU8(e.members);
        out.writeU8(e.capacity);
        out.writeU8(e.flags);
    });
}

void read(MessageReader& in, LobbyList& m) {
    m.count = in.readU16();
    readList(in, m.count, m.entries, [&](LobbyListEntry& e) {
        e.lobbyId = in.readU32();
        e.name = in.readString(kLongTextMax);
        e.label = in.readString(kLongTextMax);
        e.members = in.readU8();
        e.capacity = in.readU8();
        e.flags = in.readU8();
    });
}

void write(Writer& out, const LobbyState& m) {
    out.writeU32(m.lobbyId);
    out.writeString(m.name, kLongTextMax);
    out.writeU16(m.leaderId);
    out.writeU8(m.flags);
    writeList<uint8_t>(out, m.members, [&](const LobbyMember& e) {
        out.writeU16(e.playerId);
        out.writeString(e.name, kLongTextMax);
        out.writeU8(e.ready);
    });
}

void read(MessageReader& in, LobbyState& m) {
    m.lobbyId = in.readU32();
    m.name = in.readString(kLongTextMax);
    m.leaderId = in.readU16();
    m.flags = in.readU8();
    m.memberCount = in.readU8();
    readList(in, m.memberCount, m.members, [&](LobbyMember& e) {
        e.playerId = in.readU16();
        e.name = in.readString(kLongTextMax);
        e.ready = in.readU8();
    });
}

void write(Writer& out, const LobbyStart& m) {
    out.writeU8(m.mode);
    if (m.mode == StartMode::kNewGame && m.options) write(out, *m.options);
    if (m.mode == StartMode::kLoad && m.saveSlot) out.writeString(*m.saveSlot, kLongTextMax);
}

void read(MessageReader& in, LobbyStart& m) {
    m.mode = in.readU8();
    if (m.mode == StartMode::kNewGame && in.remaining() >= 1) {
        m.options = readMessage<StartOptions>(in);
    } else if (m.mode == StartMode::kLoad && in.remaining() >= 1) {
        m.saveSlot = in.readString(kLongTextMax);
    }
}

void write(Writer& out, const PartyState& m) {
    writeList<uint8_t>(out, m.entries, [&](const PartyEntry& e) {
        out.writeU16(e.playerId);
        out.writeString(e.name, kLongTextMax);
        out.writeU16(e.pingMs);
        out.writeU8(e.flags);
        out.writeVec3(e.position.x, e.position.y, e.position.z);
    });
}

void read(MessageReader& in, PartyState& m) {
    m.count = in.readU8();
    readList(in, m.count, m.entries, [&](PartyEntry& e) {
        e.playerId = in.readU16();
        e.name = in.readString(kLongTextMax);
        e.pingMs = in.readU16();
        e.flags = in.readU8();
        e.position = in.readVec3();
    });
}

}  // namespace kel
