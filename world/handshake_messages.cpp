#include "world/handshake_messages.h"

namespace kel {
namespace {

constexpr size_t kTagCap = 64;
constexpr size_t kShortTagCap = 17;
constexpr size_t kKeyCap = 64;
constexpr size_t kTokenGroupSize = 10;

}  // namespace

void write(Writer& out, const Hello& m) {
    out.writeU32(m.protocol);
    out.writeString(m.clientVersion, kLongTextMax);
    out.writeString(m.playerName, kLongTextMax);
    out.writeString(m.password, kLongTextMax);
    out.writeU32(static_cast<uint32_t>(m.resumeToken));
    out.writeU32(static_cast<uint32_t>(m.resumeToken >> 32));
    out.writeString(m.clientTag, kTagCap);
    out.writeString(m.shortTag, kShortTagCap);
    out.writeString(m.identityKey, kKeyCap);
}

void read(MessageReader& in, Hello& m) {
    m.protocol = in.readU32();
    m.clientVersion = in.readString(kLongTextMax);
    m.playerName = in.readString(kLongTextMax);
    m.password = in.readString(kLongTextMax);
    const uint64_t low = in.readU32();
    const uint64_t high = in.readU32();
    m.resumeToken = (high << 32) | low;
    m.clientTag = in.readString(kTagCap);
    m.shortTag = in.readString(kShortTagCap);
    m.identityKey = in.readString(kKeyCap);
}

void write(Writer& out, const Welcome& m) {
    out.writeU16(m.playerId);
    out.writeU16(m.slots);
    out.writeString(m.serverName, kLongTextMax);
    out.writeString(m.serverText, kLongTextMax);
    if (m.flagsGroup || m.tokenGroup) {
        const Welcome::FlagsGroup f = m.flagsGroup.value_or(Welcome::FlagsGroup{});
        out.writeU8(f.flags);
        out.writeF32(f.extraFloat);
        out.writeU8(f.extraByte);
    }
    if (m.tokenGroup) {
        out.writeU32(static_cast<uint32_t>(m.tokenGroup->token));
        out.writeU32(static_cast<uint32_t>(m.tokenGroup->token >> 32));
        out.writeU16(m.tokenGroup->reconnectSeconds);
    }
}

void read(MessageReader& in, Welcome& m) {
    m.playerId = in.readU16();
    m.slots = in.readU16();
    m.serverName = in.readString(kLongTextMax);
    m.serverText = in.readString(kLongTextMax);
    // The groups are looked for by the bytes left, not by ok: after a failed
    // read they are still "there" and read as zeros.
    if (in.remaining() != 0) {
        Welcome::FlagsGroup f;
        f.flags = in.readU8();
        f.extraFloat = in.readF32();
        f.extraByte = in.readU8();
        m.flagsGroup = f;
    }
    if (in.remaining() >= kTokenGroupSize) {
        Welcome::TokenGroup t;
        const uint64_t low = in.readU32();
        const uint64_t high = in.readU32();
        t.token = (high << 32) | low;
        t.reconnectSeconds = in.readU16();
        m.tokenGroup = t;
    }
}

void write(Writer& out, const Rejected& m) {
    out.writeU8(m.code);
    out.writeString(m.reason, kLongTextMax);
}

void read(MessageReader& in, Rejected& m) {
    m.code = in.readU8();
    m.reason = in.readString(kLongTextMax);
}

}  // namespace kel
