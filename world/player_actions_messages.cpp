#include "world/player_actions_messages.h"

namespace kel {

void write(Writer& out, const Chat& m) {
    out.writeString(m.text, Chat::kTextCap);
    if (m.mark) out.writeU8(*m.mark);
}
void read(MessageReader& in, Chat& m) {
    m.text = in.readString(Chat::kTextCap);
    if (in.remaining() >= 1) m.mark = in.readU8();
}

void write(Writer& out, const Sleep& m) { out.writeF32(m.hours); }
void read(MessageReader& in, Sleep& m) { m.hours = in.readF32(); }

}  // namespace kel
