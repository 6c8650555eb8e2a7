/*
 * Lays out the server's co-op notices as bytes, with a write() and a read() for each that must
 * agree field by field. Keys and menus are limited by kNoticeKeyMax, other texts by
 * kNoticeTextMax. Votes and character states are lists behind a one-byte count. The layout of one
 * character's state is a pair of functions of its own, because the bot's CoopNpcState uses it too.
 */
#include "coop/story_notices_messages.h"

#include <algorithm>

namespace kel {
void write(Writer& out, const CoopWait& m) {
    out.writeU8(m.stage);
    out.writeU8(m.atStage);
    out.writeU8(m.total);
}
void read(MessageReader& in, CoopWait& m) {
    m.stage = in.readU8();
    m.atStage = in.readU8();
    m.total = in.readU8();
}

void write(Writer& out, const CoopGo& m) {
    out.writeU8(m.stage);
    out.writeU8(m.flags);
}
void read(MessageReader& in, CoopGo& m) {
    m.stage = in.readU8();
    m.flags = in.readU8();
}

void write(Writer& out, const CoopVotes& m) {
    out.writeU8(m.kind);
    out.writeString(m.key, kNoticeKeyMax);
    out.writeU8(m.total);
    // writeList puts the entry count first, at the place where read() takes m.count, so total has
    // to go out before it. A total of 4 with three votes gives the bytes 4, 3 and then the votes;
    // swapped, they would still be readable but wrong.
    writeList<uint8_t>(out, m.entries, [&](const VoteEntry& e) {
        out.writeU16(e.playerId);
        out.writeString(e.choice, kNoticeTextMax);
    });
}
void read(MessageReader& in, CoopVotes& m) {
    m.kind = in.readU8();
    m.key = in.readString(kNoticeKeyMax);
    m.total = in.readU8();
    m.count = in.readU8();
    // With 5 announced and the bytes ending inside the third vote, count stays 5 and entries holds
    // three.
    readList(in, m.count, m.entries, [&](VoteEntry& e) {
        e.playerId = in.readU16();
        e.choice = in.readString(kNoticeTextMax);
    });
}

void write(Writer& out, const CoopVoteDone& m) {
    out.writeU8(m.kind);
    out.writeString(m.key, kNoticeKeyMax);
    out.writeString(m.result, kNoticeTextMax);
}
void read(MessageReader& in, CoopVoteDone& m) {
    m.kind = in.readU8();
    m.key = in.readString(kNoticeKeyMax);
    m.result = in.readString(kNoticeTextMax);
}

void write(Writer& out, const CoopHover& m) {
    out.writeU16(m.playerId);
    out.writeString(m.key, kNoticeKeyMax);
    out.writeString(m.label, kNoticeTextMax);
}
void read(MessageReader& in, CoopHover& m) {
    m.playerId = in.readU16();
    m.key = in.readString(kNoticeKeyMax);
    m.label = in.readString(kNoticeTextMax);
}

void write(Writer& out, const CoopEventNotice& m) {
    out.writeU32(m.number);
    out.writeU8(m.kind);
    out.writeU8(m.vote);
    out.writeString(m.key, kNoticeKeyMax);
    out.writeString(m.label, kNoticeTextMax);
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    out.writeF32(m.extraValue);
    out.writeU16(m.from);
}
void read(MessageReader& in, CoopEventNotice& m) {
    m.number = in.readU32();
    m.kind = in.readU8();
    m.vote = in.readU8();
    m.key = in.readString(kNoticeKeyMax);
    m.label = in.readString(kNoticeTextMax);
    m.position = in.readVec3();
    m.extraValue = in.readF32();
    m.from = in.readU16();
}

// The name limit comes from the caller and must be the same for writing and reading a message. A
// change of field order here changes both CoopNpcStates and CoopNpcState.
void writeNpcStateEntry(Writer& out, const NpcStateEntry& m, size_t nameCap) {
    out.writeString(m.name, nameCap);
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    // Carried although it is called reserved: without its four bytes, hp and alive would be read
    // from the wrong place.
    out.writeF32(m.reserved);
    out.writeF32(m.hp);
    out.writeU8(m.alive);
}
void readNpcStateEntry(MessageReader& in, NpcStateEntry& m, size_t nameMax) {
    m.name = in.readString(nameMax);
    m.position = in.readVec3();
    m.reserved = in.readF32();
    m.hp = in.readF32();
    m.alive = in.readU8();
}

void write(Writer& out, const CoopNpcStates& m) {
    writeList<uint8_t>(out, m.entries, [&](const NpcStateEntry& e) { writeNpcStateEntry(out, e, kNoticeTextMax); });
}
void read(MessageReader& in, CoopNpcStates& m) {
    // The count must be read first: it tells readList how many entries to try.
    m.count = in.readU8();
    readList(in, m.count, m.entries, [&](NpcStateEntry& e) { readNpcStateEntry(in, e, kNoticeTextMax); });
}

void write(Writer& out, const CoopConversationNotice& m) {
    out.writeU8(m.state);
    out.writeString(m.title, kNoticeTextMax);
    out.writeString(m.key, kNoticeKeyMax);
    // The menu has the limit of a key, not the shorter one of the title.
    out.writeString(m.menu, kNoticeKeyMax);
    // next and starter are both 16 bits wide, so swapping them on one side would go unnoticed by
    // the reader.
    out.writeU16(m.next);
    out.writeU16(m.starter);
}
void read(MessageReader& in, CoopConversationNotice& m) {
    m.state = in.readU8();
    m.title = in.readString(kNoticeTextMax);
    m.key = in.readString(kNoticeKeyMax);
    m.menu = in.readString(kNoticeKeyMax);
    m.next = in.readU16();
    m.starter = in.readU16();
}

}  // namespace kel
