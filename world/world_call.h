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
// Texts longer than their maximum are cut to it.
void write(Writer& out, const WorldCallRecord& m);
// A text over its maximum fails the read (and every later read of the message).
void read(MessageReader& in, WorldCallRecord& m);

// WorldCall (19), bot to server: the bot turns a winch.
struct WorldCall {
    static constexpr uint8_t kType = msg::WorldCall;
    WorldCallRecord record;
};
void write(Writer& out, const WorldCall& m);
void read(MessageReader& in, WorldCall& m);

// WorldCallEvent ('V'), server to bot: a world call somebody made.
struct WorldCallEvent {
    static constexpr uint8_t kType = msg::WorldCallEvent;
    static constexpr uint16_t kKeptState = 0xFFFF;  // the caller of a call the server kept
    uint16_t caller = 0;
    WorldCallRecord record;
};
void write(Writer& out, const WorldCallEvent& m);
void read(MessageReader& in, WorldCallEvent& m);

}  // namespace kel
