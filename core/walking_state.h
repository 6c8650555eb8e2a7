#pragma once
#include <cstdint>

namespace kel {

// A bot's circle walk. The point on the circle is
// (centerX + cos(angle) * radius, centerY + sin(angle) * radius, centerZ).
struct WalkState {
    float centerX = 0.0f, centerY = 0.0f, centerZ = 0.0f;  // moved only by SetPosition
    float radius = 300.0f;
    float angle = 0.0f;        // radians; grows 0.05 per PlayerState, never wrapped
    uint64_t lastMoveMs = 0;   // time of the last PlayerState
};

// Where a bot walks: its circle (--x, --y, --z, --radius).
struct WalkSettings {
    float originX = 0.0f, originY = 0.0f, originZ = 0.0f;
    float radius = 300.0f;
    bool operator==(const WalkSettings&) const = default;
};

}  // namespace kel
