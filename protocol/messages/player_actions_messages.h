#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/world_log_messages.h"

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
void serialize(auto& s, Is<Chat> auto& m) {
    s.string16(m.text, Chat::kTextCap);
    s.trailing(m.mark, 1, [&](auto& mark) { s.u8(mark); });
}

// Skills (13): the skills a bot reports as its own, laid out like CharacterSkills.
struct Skills : SkillList {
    static constexpr uint8_t kType = msg::Skills;
};

// Sleep (16): the bot sleeps in a bed for some hours.
struct Sleep {
    static constexpr uint8_t kType = msg::Sleep;
    float hours = 0.0f;
};
void serialize(auto& s, Is<Sleep> auto& m) { s.f32(m.hours); }

}  // namespace kel
