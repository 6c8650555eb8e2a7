#include "world/world_call.h"

namespace kel {

void write(Writer& out, const WorldCallRecord& m) {
    out.writeU8(m.kind);
    out.writeString(m.name, WorldCallRecord::kTextMax);
    out.writeString(m.message, WorldCallRecord::kTextMax);
    out.writeString(m.target, WorldCallRecord::kTextMax);
    out.writeString(m.property, WorldCallRecord::kTextMax);
    out.writeString(m.user, WorldCallRecord::kTextMax);
    out.writeString(m.extra, WorldCallRecord::kExtraMax);
    out.writeF32(m.value);
    out.writeU8(m.tailByte);
}

void read(MessageReader& in, WorldCallRecord& m) {
    m.kind = in.readU8();
    m.name = in.readString(WorldCallRecord::kTextMax);
    m.message = in.readString(WorldCallRecord::kTextMax);
    m.target = in.readString(WorldCallRecord::kTextMax);
    m.property = in.readString(WorldCallRecord::kTextMax);
    m.user = in.readString(WorldCallRecord::kTextMax);
    m.extra = in.readString(WorldCallRecord::kExtraMax);
    m.value = in.readF32();
    m.tailByte = in.readU8();
}

void write(Writer& out, const WorldCall& m) { write(out, m.record); }
void read(MessageReader& in, WorldCall& m) { read(in, m.record); }

void write(Writer& out, const WorldCallEvent& m) {
    out.writeU16(m.caller);
    write(out, m.record);
}

void read(MessageReader& in, WorldCallEvent& m) {
    m.caller = in.readU16();
    read(in, m.record);
}

}  // namespace kel
