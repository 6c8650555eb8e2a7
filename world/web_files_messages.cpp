#include "world/web_files_messages.h"

namespace kel {

void write(Writer& out, const ClientScript& m) {
    out.writeString(m.name, ClientScript::kNameMax);
    out.writeBlob(m.script.data(), m.script.size());
}
void read(MessageReader& in, ClientScript& m) {
    m.name = in.readString(ClientScript::kNameMax);
    m.script = in.readBlob(ClientScript::kScriptMax);
}

void write(Writer& out, const FileManifest& m) {
    out.writeU32(static_cast<uint32_t>(m.entries.size()));
    for (const auto& e : m.entries) {
        out.writeString(e.path, FileManifest::kPathMax);
        out.writeU32(e.size);
        out.writeRaw(e.digest.data(), e.digest.size());
    }
}
void read(MessageReader& in, FileManifest& m) {
    m.count = in.readU32();
    if (m.count > FileManifest::kMaxEntries) {
        in.fail();
        return;
    }
    m.entries.resize(in.ok() ? m.count : 0);
    for (auto& e : m.entries) {
        e.path = in.readString(FileManifest::kPathMax);
        e.size = in.readU32();
        e.digest = in.readRaw<32>();
    }
}

void write(Writer& out, const FileChunk& m) {
    out.writeU32(m.index);
    out.writeU32(m.offset);
    out.writeBlob(m.data.data(), m.data.size());
}
void read(MessageReader& in, FileChunk& m) {
    m.index = in.readU32();
    m.offset = in.readU32();
    m.data = in.readBlob(FileChunk::kDataMax);
}

void write(Writer& out, const FileRequest& m) {
    out.writeU32(static_cast<uint32_t>(m.indexes.size()));
    for (uint32_t index : m.indexes) out.writeU32(index);
}
void read(MessageReader& in, FileRequest& m) {
    m.count = in.readU32();
    // Never more than the message can hold, whatever the count announces.
    for (uint32_t i = 0; i < m.count && in.remaining() >= 4; ++i) m.indexes.push_back(in.readU32());
    if (m.indexes.size() < m.count) in.fail();
}

}  // namespace kel
