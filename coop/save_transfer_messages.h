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
void write(Writer& out, const SaveUploadBegin& m);
void read(MessageReader& in, SaveUploadBegin& m);

// SaveUploadChunk (25): one piece of the leader's save, at its offset.
struct SaveUploadChunk {
    static constexpr uint8_t kType = msg::SaveUploadChunk;
    uint32_t offset = 0;
    std::string data;
};
void write(Writer& out, const SaveUploadChunk& m);
void read(MessageReader& in, SaveUploadChunk& m);

// SaveData ('`'): one piece of the leader's save, passed on to a member.
struct SaveData {
    static constexpr uint8_t kType = msg::SaveData;
    uint32_t total = 0;  // the whole save's length
    uint32_t offset = 0;
    std::string data;
};
void write(Writer& out, const SaveData& m);
void read(MessageReader& in, SaveData& m);

// SaveReady (26): a member holds the whole save; the type byte alone.
struct SaveReady {
    static constexpr uint8_t kType = msg::SaveReady;
};
inline void write(Writer&, const SaveReady&) {}
inline void read(MessageReader&, SaveReady&) {}

// HeroSnapshotRequest ('j'): the server asks for the bot's hero.
struct HeroSnapshotRequest {
    static constexpr uint8_t kType = msg::HeroSnapshotRequest;
    static constexpr size_t kIdMax = 64;
    std::string requestId;
};
void write(Writer& out, const HeroSnapshotRequest& m);
void read(MessageReader& in, HeroSnapshotRequest& m);

// HeroSnapshot (37): the answer, with the request's id.
struct HeroSnapshot {
    static constexpr uint8_t kType = msg::HeroSnapshot;
    static constexpr size_t kIdCap = 64;
    static constexpr size_t kHeroMax = 65536;
    std::string requestId;
    std::string hero;
};
void write(Writer& out, const HeroSnapshot& m);
void read(MessageReader& in, HeroSnapshot& m);

// HeroData ('k'): a hero record from the server.
struct HeroData {
    static constexpr uint8_t kType = msg::HeroData;
    static constexpr size_t kMax = 65536;
    std::string data;
};
void write(Writer& out, const HeroData& m);
void read(MessageReader& in, HeroData& m);

}  // namespace kel
