#include "world/world_call.h"

namespace kel {

WorldCallRecord readWorldCallRecord(MessageReader& in) {
    WorldCallRecord record;
    record.kind = in.readU8();
    record.name = in.readString(kWorldCallTextMax);
    record.message = in.readString(kWorldCallTextMax);
    record.target = in.readString(kWorldCallTextMax);
    record.property = in.readString(kWorldCallTextMax);
    record.user = in.readString(kWorldCallTextMax);
    record.extra = in.readString(kWorldCallExtraMax);
    record.value = in.readF32();
    record.tailByte = in.readU8();
    return record;
}

void writeWorldCallRecord(Writer& out, const WorldCallRecord& record) {
    out.writeU8(record.kind);
    out.writeString(record.name, kWorldCallTextMax);
    out.writeString(record.message, kWorldCallTextMax);
    out.writeString(record.target, kWorldCallTextMax);
    out.writeString(record.property, kWorldCallTextMax);
    out.writeString(record.user, kWorldCallTextMax);
    out.writeString(record.extra, kWorldCallExtraMax);
    out.writeF32(record.value);
    out.writeU8(record.tailByte);
}

}  // namespace kel
