/*
 * Turns the messages of a bot's co-op script into bytes and back. Each write() has a read() that
 * takes the same fields in the same order and with the same text limits. The bytes carry no field
 * names, so a field moved, added or resized on one side must change on the other too, or what
 * follows it is misread. Neither side touches kType.
 */
#include "coop/story_messages.h"

namespace kel {

void write(Writer& out, const CoopCutsceneHeld& m) { out.writeU8(m.stage); }
void read(MessageReader& in, CoopCutsceneHeld& m) { m.stage = in.readU8(); }

void write(Writer& out, const CoopVote& m) {
    out.writeU8(m.kind);
    out.writeString(m.key, kLongTextMax);
    out.writeString(m.value, kLongTextMax);
}
void read(MessageReader& in, CoopVote& m) {
    m.kind = in.readU8();
    m.key = in.readString(kLongTextMax);
    m.value = in.readString(kLongTextMax);
}

void write(Writer& out, const CoopEvent& m) {
    out.writeU8(m.kind);
    out.writeString(m.name, kLongTextMax);
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    out.writeF32(m.extraValue);
}
void read(MessageReader& in, CoopEvent& m) {
    m.kind = in.readU8();
    m.name = in.readString(kLongTextMax);
    m.position = in.readVec3();
    m.extraValue = in.readF32();
}

void write(Writer& out, const CoopNpcState& m) {
    // The count goes out as it stands in the struct, yet exactly one entry follows whatever it
    // says.
    out.writeU8(m.count);
    // The entry layout is shared with the server's CoopNpcStates; only the name limit differs,
    // here kLongTextMax instead of kNoticeTextMax.
    writeNpcStateEntry(out, m.entry, kLongTextMax);
    out.writeF32(m.distance);
}
void read(MessageReader& in, CoopNpcState& m) {
    m.count = in.readU8();
    readNpcStateEntry(in, m.entry, kLongTextMax);
    m.distance = in.readF32();
}

void write(Writer& out, const CoopSync& m) { out.writeU32(m.afterEvent); }
void read(MessageReader& in, CoopSync& m) { m.afterEvent = in.readU32(); }

void write(Writer& out, const CoopConversation& m) {
    out.writeU8(m.action);
    out.writeString(m.target, kLongTextMax);
    out.writeString(m.key, kLongTextMax);
    out.writeString(m.menuText, kLongTextMax);
    out.writeU8(m.sub);
    // The only 16-bit field here; its neighbour sub takes one byte.
    out.writeU16(m.choiceIndex);
    out.writeString(m.choiceText, kLongTextMax);
}
void read(MessageReader& in, CoopConversation& m) {
    m.action = in.readU8();
    m.target = in.readString(kLongTextMax);
    m.key = in.readString(kLongTextMax);
    m.menuText = in.readString(kLongTextMax);
    m.sub = in.readU8();
    m.choiceIndex = in.readU16();
    m.choiceText = in.readString(kLongTextMax);
}

void write(Writer& out, const CoopStoryOp& m) {
    out.writeU8(m.prefix);
    out.writeU8(m.opCode);
    out.writeString(m.argA, kLongTextMax);
    out.writeString(m.argB, kLongTextMax);
}
void read(MessageReader& in, CoopStoryOp& m) {
    m.prefix = in.readU8();
    m.opCode = in.readU8();
    m.argA = in.readString(kLongTextMax);
    m.argB = in.readString(kLongTextMax);
}

// A longer tag does not fit the layout: both sides use the limit of 64.
void write(Writer& out, const CoopSaved& m) { out.writeString(m.tag, CoopSaved::kTagCap); }
void read(MessageReader& in, CoopSaved& m) { m.tag = in.readString(CoopSaved::kTagCap); }

}  // namespace kel
