#pragma once
#include <cstdint>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// The most save bytes one chunk carries, from the leader and to a member.
inline constexpr size_t kSaveChunkMax = 61440;

// SaveUploadBegin (24): the leader announces its save.
struct SaveUploadBegin {
    static constexpr uint8_t kType = msg::SaveUploadBegin;
    uint32_t size = 0;  // the save's length
    std::string description;
};
void serialize(auto& s, Is<SaveUploadBegin> auto& m) {
    s.u32(m.size);
    s.string16(m.description, kLongTextMax);
}

// SaveUploadChunk (25): one piece of the leader's save, at its offset.
struct SaveUploadChunk {
    static constexpr uint8_t kType = msg::SaveUploadChunk;
    uint32_t offset = 0;
    std::string data;
};
void serialize(auto& s, Is<SaveUploadChunk> auto& m) {
    s.u32(m.offset);
    s.blob32(m.data, kSaveChunkMax);
}

// SaveData ('`'): one piece of the leader's save, passed on to a member.
struct SaveData {
    static constexpr uint8_t kType = msg::SaveData;
    uint32_t total = 0;  // the whole save's length
    uint32_t offset = 0;
    std::string data;
};
void serialize(auto& s, Is<SaveData> auto& m) {
    s.u32(m.total);
    s.u32(m.offset);
    s.blob32(m.data, kSaveChunkMax);
}

// SaveReady (26): a member holds the whole save; the type byte alone.
struct SaveReady {
    static constexpr uint8_t kType = msg::SaveReady;
};
void serialize(auto&, Is<SaveReady> auto&) {}

// HeroSnapshotRequest ('j'): the server asks for the bot's hero.
struct HeroSnapshotRequest {
    static constexpr uint8_t kType = msg::HeroSnapshotRequest;
    static constexpr size_t kIdMax = 64;
    std::string requestId;
};
void serialize(auto& s, Is<HeroSnapshotRequest> auto& m) { s.string16(m.requestId, HeroSnapshotRequest::kIdMax); }

// HeroSnapshot (37): the answer, with the request's id.
struct HeroSnapshot {
    static constexpr uint8_t kType = msg::HeroSnapshot;
    static constexpr size_t kIdCap = 64;
    static constexpr size_t kHeroMax = 65536;
    std::string requestId;
    std::string hero;
};
void serialize(auto& s, Is<HeroSnapshot> auto& m) {
    s.string16(m.requestId, HeroSnapshot::kIdCap);
    s.blob32(m.hero, HeroSnapshot::kHeroMax);
}

// HeroData ('k'): a hero record from the server.
struct HeroData {
    static constexpr uint8_t kType = msg::HeroData;
    static constexpr size_t kMax = 65536;
    std::string data;
};
void serialize(auto& s, Is<HeroData> auto& m) { s.blob32(m.data, HeroData::kMax); }

}  // namespace kel
