#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// A world call: received inside WorldCallEvent, sent as WorldCall. Both
// directions share this layout.
struct WorldCallRecord {
    static constexpr size_t kTextMax = 128;   // name, message, target, property, user
    static constexpr size_t kExtraMax = 512;  // extra
    uint8_t kind = 0;  // the gate winch sends 1
    std::string name, message, target, property, user, extra;
    float value = 0;
    uint8_t tailByte = 0;
};
// Texts are written cut to their maximum; a longer one fails the read.
void serialize(auto& s, Is<WorldCallRecord> auto& m) {
    s.u8(m.kind);
    s.string16(m.name, WorldCallRecord::kTextMax);
    s.string16(m.message, WorldCallRecord::kTextMax);
    s.string16(m.target, WorldCallRecord::kTextMax);
    s.string16(m.property, WorldCallRecord::kTextMax);
    s.string16(m.user, WorldCallRecord::kTextMax);
    s.string16(m.extra, WorldCallRecord::kExtraMax);
    s.f32(m.value);
    s.u8(m.tailByte);
}

// WorldCall (19), bot to server: the bot turns a winch.
struct WorldCall {
    static constexpr uint8_t kType = msg::WorldCall;
    WorldCallRecord record;
};
void serialize(auto& s, Is<WorldCall> auto& m) { serialize(s, m.record); }

// WorldCallEvent ('V'), server to bot: a world call somebody made.
struct WorldCallEvent {
    static constexpr uint8_t kType = msg::WorldCallEvent;
    static constexpr uint16_t kKeptState = 0xFFFF;  // the caller of a call the server kept
    uint16_t caller = 0;
    WorldCallRecord record;
};
void serialize(auto& s, Is<WorldCallEvent> auto& m) {
    s.u16(m.caller);
    serialize(s, m.record);
}

}  // namespace kel
