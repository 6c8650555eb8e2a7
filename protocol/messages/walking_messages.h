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
void serialize(auto& s, Is<EnterWorld> auto& m) {
    s.vec3(m.position);
    s.f32(m.value);
}

// PlayerState (3), 108 bytes with the type byte. Each update stands alone:
// absolute position, velocity and heading. The other state values are
// constants; a reader checks them, and one that differs fails the read, as do
// bytes after the last.
struct PlayerState {
    static constexpr uint8_t kType = msg::PlayerState;
    static constexpr size_t kSize = 108;
    uint16_t playerId = 0;
    Vec3 position;
    Vec3 velocity;
    float heading = 0.0f;  // degrees, not wrapped
};
void serialize(auto& s, Is<PlayerState> auto& m) {
    s.u16(m.playerId);
    s.vec3(m.position);
    s.vec3(m.velocity);
    s.constant(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    s.f32(m.heading);
    s.constant(0.0f, 0.0f, 0.0f, uint16_t{0}, 0.0f, 0.0f, uint8_t{255}, uint16_t{0}, 0.0f);
    s.constant(uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{0});
    s.constant(0.0f, 1.0f, uint16_t{0}, uint16_t{0});
    s.end();
}

// CharacterCommand ('J'): a command for a player or an NPC. Its arguments
// depend on the command; the bot reads them only for SetPosition and SetAngle.
struct CharacterCommand {
    static constexpr uint8_t kType = msg::CharacterCommand;
    static constexpr uint8_t kSetPosition = 14;  // arguments: vec3
    static constexpr uint8_t kSetAngle = 15;     // arguments: float32
    uint16_t character = 0;
    uint8_t command = 0;
};
void serialize(auto& s, Is<CharacterCommand> auto& m) {
    s.u16(m.character);
    s.u8(m.command);
}

}  // namespace kel
