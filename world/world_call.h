#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/reader.h"
#include "protocol/writer.h"

namespace kel {

// A world call: received inside WorldCallEvent, sent as WorldCall. Both
// directions share this layout.
struct WorldCallRecord {
    uint8_t kind = 0;  // the gate winch sends 1
    std::string name, message, target, property, user, extra;
    float value = 0;
    uint8_t tailByte = 0;
};

constexpr size_t kWorldCallTextMax = 128;   // name, message, target, property, user
constexpr size_t kWorldCallExtraMax = 512;  // extra

// A text over its maximum fails the read (and every later read of the message).
WorldCallRecord readWorldCallRecord(MessageReader& in);
// Texts longer than their maximum are cut to it.
void writeWorldCallRecord(Writer& out, const WorldCallRecord& record);

}  // namespace kel
