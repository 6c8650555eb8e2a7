#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

// Client scripts and the web UI files: what the server offers and sends, and
// the bot's request.
namespace kel {

// ClientScript ('L'): a script the game client would run; the bot only logs it.
struct ClientScript {
    static constexpr uint8_t kType = msg::ClientScript;
    static constexpr size_t kNameMax = 65535;
    static constexpr size_t kScriptMax = 524288;
    std::string name;
    std::string script;
};
void serialize(auto& s, Is<ClientScript> auto& m) {
    s.string16(m.name, ClientScript::kNameMax);
    s.blob32(m.script, ClientScript::kScriptMax);
}

// ClientScriptsDone ('M'): every script has been sent. No fields.
struct ClientScriptsDone {
    static constexpr uint8_t kType = msg::ClientScriptsDone;
};
void serialize(auto&, Is<ClientScriptsDone> auto&) {}

// FileManifest ('T'): every web UI file with its size and SHA-256. A count
// above kMaxEntries fails the read before any entry is read; a manifest cut
// inside its entries keeps count entries, those past the cut zero and empty.
struct FileManifest {
    static constexpr uint8_t kType = msg::FileManifest;
    static constexpr uint32_t kMaxEntries = 5000;
    static constexpr size_t kPathMax = 240;
    struct Entry {
        std::string path;
        uint32_t size = 0;
        std::array<uint8_t, 32> digest{};
    };
    uint32_t count = 0;  // as announced; written as entries.size()
    std::vector<Entry> entries;
};
void serialize(auto& s, Is<FileManifest::Entry> auto& e) {
    s.string16(e.path, FileManifest::kPathMax);
    s.u32(e.size);
    s.raw(e.digest);
}
void serialize(auto& s, Is<FileManifest> auto& m) {
    s.list(m.count, m.entries, [&](auto& e) { serialize(s, e); },
           {.max = FileManifest::kMaxEntries, .cut = ShortList::PadToCount});
}

// FileChunk ('U'): bytes of one file at an offset.
struct FileChunk {
    static constexpr uint8_t kType = msg::FileChunk;
    static constexpr size_t kDataMax = 32768;
    uint32_t index = 0;
    uint32_t offset = 0;
    std::string data;
};
void serialize(auto& s, Is<FileChunk> auto& m) {
    s.u32(m.index);
    s.u32(m.offset);
    s.blob32(m.data, FileChunk::kDataMax);
}

// FileRequest (18): the manifest indexes of the files the bot wants; none
// when it downloads nothing.
struct FileRequest {
    static constexpr uint8_t kType = msg::FileRequest;
    uint32_t count = 0;             // as announced; written as indexes.size()
    std::vector<uint32_t> indexes;  // as far as they could be read whole; fewer than count fail the read
};
void serialize(auto& s, Is<FileRequest> auto& m) {
    s.list(m.count, m.indexes, [&](auto& index) { s.u32(index); }, {.cut = ShortList::WholeEntries});
}

}  // namespace kel
