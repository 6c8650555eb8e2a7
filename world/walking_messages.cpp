#include "world/walking_messages.h"

namespace kel {
namespace {

// The fixed tail of a PlayerState after the heading, in wire order.
enum class Field : uint8_t { F32Zero, F32One, U16Zero, U8Full };
constexpr Field kTail[] = {
    Field::F32Zero, Field::F32Zero, Field::F32Zero,                    // three state values
    Field::U16Zero,                                                    // a uint16
    Field::F32Zero, Field::F32Zero,                                    // two float32
    Field::U8Full,                                                     // a uint8 of 255
    Field::U16Zero,                                                    // a uint16
    Field::F32Zero,                                                    // a float32
    Field::U16Zero, Field::U16Zero, Field::U16Zero,                    // six uint16
    Field::U16Zero, Field::U16Zero, Field::U16Zero,
    Field::F32Zero, Field::F32One,                                     // 0.0, then 1.0
    Field::U16Zero, Field::U16Zero,                                    // two uint16
};
constexpr int kZerosBeforeHeading = 6;

}  // namespace

void write(Writer& out, const EnterWorld& m) {
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    out.writeF32(m.value);
}

void read(MessageReader& in, EnterWorld& m) {
    m.position = in.readVec3();
    m.value = in.readF32();
}

void write(Writer& out, const PlayerState& m) {
    out.writeU16(m.playerId);
    out.writeVec3(m.position.x, m.position.y, m.position.z);
    out.writeVec3(m.velocity.x, m.velocity.y, m.velocity.z);
    for (int i = 0; i < kZerosBeforeHeading; ++i) out.writeF32(0.0f);
    out.writeF32(m.heading);
    for (Field f : kTail) {
        switch (f) {
            case Field::F32Zero: out.writeF32(0.0f); break;
            case Field::F32One: out.writeF32(1.0f); break;
            case Field::U16Zero: out.writeU16(0); break;
            case Field::U8Full: out.writeU8(255); break;
        }
    }
}

void read(MessageReader& in, PlayerState& m) {
    m.playerId = in.readU16();
    m.position = in.readVec3();
    m.velocity = in.readVec3();
    bool constantsHold = true;
    for (int i = 0; i < kZerosBeforeHeading; ++i) constantsHold = in.readF32() == 0.0f && constantsHold;
    m.heading = in.readF32();
    for (Field f : kTail) {
        switch (f) {
            case Field::F32Zero: constantsHold = in.readF32() == 0.0f && constantsHold; break;
            case Field::F32One: constantsHold = in.readF32() == 1.0f && constantsHold; break;
            case Field::U16Zero: constantsHold = in.readU16() == 0 && constantsHold; break;
            case Field::U8Full: constantsHold = in.readU8() == 255 && constantsHold; break;
        }
    }
    if (!constantsHold || in.remaining() != 0) in.fail();
}

void write(Writer& out, const CharacterCommand& m) {
    out.writeU16(m.character);
    out.writeU8(m.command);
}

void read(MessageReader& in, CharacterCommand& m) {
    m.character = in.readU16();
    m.command = in.readU8();
}

}  // namespace kel
