#pragma once
#include <cstdint>

#include "protocol/catalogue.h"
#include "protocol/layout.h"

namespace kel {

// EnterWorld (2): where the bot enters, and a value that is always 0.
struct EnterWorld {
    static constexpr uint8_t kType = msg::EnterWorld;
    Vec3 position;
    float value = 0.0f;
};
void write(Writer& out, const EnterWorld& m);
void read(MessageReader& in, EnterWorld& m);

// PlayerState (3), 108 bytes with the type byte. Each update stands alone:
// absolute position, velocity and heading. The other state values are
// constants; read() checks them and clears ok when one differs.
struct PlayerState {
    static constexpr uint8_t kType = msg::PlayerState;
    static constexpr size_t kSize = 108;
    uint16_t playerId = 0;
    Vec3 position;
    Vec3 velocity;
    float heading = 0.0f;  // degrees, not wrapped
};
void write(Writer& out, const PlayerState& m);
void read(MessageReader& in, PlayerState& m);

// CharacterCommand ('J'): a command for a player or an NPC. Its arguments
// depend on the command; the bot reads them only for SetPosition and SetAngle.
struct CharacterCommand {
    static constexpr uint8_t kType = msg::CharacterCommand;
    static constexpr uint8_t kSetPosition = 14;  // arguments: vec3
    static constexpr uint8_t kSetAngle = 15;     // arguments: float32
    uint16_t character = 0;
    uint8_t command = 0;
};
void write(Writer& out, const CharacterCommand& m);  // arguments follow, written by the caller
void read(MessageReader& in, CharacterCommand& m);

}  // namespace kel
