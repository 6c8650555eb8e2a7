#include "coop/save_transfer_messages.h"

namespace kel {

void write(Writer& out, const SaveUploadBegin& m) {
    out.writeU32(m.size);
    out.writeString(m.description, kLongTextMax);
}
void read(MessageReader& in, SaveUploadBegin& m) {
    m.size = in.readU32();
    m.description = in.readString(kLongTextMax);
}

void write(Writer& out, const SaveUploadChunk& m) {
    out.writeU32(m.offset);
    out.writeBlob(m.data.data(), m.data.size());
}
void read(MessageReader& in, SaveUploadChunk& m) {
    m.offset = in.readU32();
    m.data = in.readBlob(kSaveChunkMax);
}

void write(Writer& out, const SaveData& m) {
    out.writeU32(m.total);
    out.writeU32(m.offset);
    out.writeBlob(m.data.data(), m.data.size());
}
void read(MessageReader& in, SaveData& m) {
    m.total = in.readU32();
    m.offset = in.readU32();
    m.data = in.readBlob(kSaveChunkMax);
}

void write(Writer& out, const HeroSnapshotRequest& m) { out.writeString(m.requestId, HeroSnapshotRequest::kIdMax); }
void read(MessageReader& in, HeroSnapshotRequest& m) { m.requestId = in.readString(HeroSnapshotRequest::kIdMax); }

void write(Writer& out, const HeroSnapshot& m) {
    out.writeString(m.requestId, HeroSnapshot::kIdCap);
    out.writeBlob(m.hero.data(), m.hero.size());
}
void read(MessageReader& in, HeroSnapshot& m) {
    m.requestId = in.readString(HeroSnapshot::kIdCap);
    m.hero = in.readBlob(HeroSnapshot::kHeroMax);
}

void write(Writer& out, const HeroData& m) { out.writeBlob(m.data.data(), m.data.size()); }
void read(MessageReader& in, HeroData& m) { m.data = in.readBlob(HeroData::kMax); }

}  // namespace kel
