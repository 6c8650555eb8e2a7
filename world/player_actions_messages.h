#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "world/world_log_messages.h"

namespace kel {

// Chat (11): a chat line or a "/" command; the optional trailing byte 1 sends
// it to the lobby's party chat.
struct Chat {
    static constexpr uint8_t kType = msg::Chat;
    static constexpr size_t kTextCap = 65535;
    static constexpr uint8_t kLobbyMark = 1;
    std::string text;
    std::optional<uint8_t> mark;
};
void write(Writer& out, const Chat& m);
void read(MessageReader& in, Chat& m);

// Skills (13): the skills a bot reports as its own, laid out like CharacterSkills.
struct Skills : SkillList {
    static constexpr uint8_t kType = msg::Skills;
};

// Sleep (16): the bot sleeps in a bed for some hours.
struct Sleep {
    static constexpr uint8_t kType = msg::Sleep;
    float hours = 0.0f;
};
void write(Writer& out, const Sleep& m);
void read(MessageReader& in, Sleep& m);

}  // namespace kel
