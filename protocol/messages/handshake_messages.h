#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/version.h"

namespace kel {

// Hello (1): the bot introduces itself on every new link.
struct Hello {
    static constexpr uint8_t kType = msg::Hello;
    static constexpr size_t kTagCap = 64;
    static constexpr size_t kShortTagCap = 17;
    static constexpr size_t kKeyCap = 64;
    uint32_t protocol = kProtocolVersion;
    std::string clientVersion = kVersion;
    std::string playerName;
    std::string password;
    uint64_t resumeToken = 0;
    std::string clientTag;    // "bot-" + name, cut to 64 bytes
    std::string shortTag;     // always empty
    std::string identityKey;  // 64 lower-case hex digits
};
void serialize(auto& s, Is<Hello> auto& m) {
    s.u32(m.protocol);
    s.string16(m.clientVersion, kLongTextMax);
    s.string16(m.playerName, kLongTextMax);
    s.string16(m.password, kLongTextMax);
    s.u64(m.resumeToken);
    s.string16(m.clientTag, Hello::kTagCap);
    s.string16(m.shortTag, Hello::kShortTagCap);
    s.string16(m.identityKey, Hello::kKeyCap);
}

// Welcome ('@'). Its two trailing groups are optional: the flags group is there
// when any byte follows the server text, the token group when at least 10 bytes
// follow the flags group.
struct Welcome {
    static constexpr uint8_t kType = msg::Welcome;
    static constexpr uint8_t kResumedFlag = 0x02;  // the bot got its old slot back
    static constexpr uint8_t kCoopFlag = 0x04;     // co-op server with lobbies
    static constexpr size_t kTokenGroupSize = 10;
    struct FlagsGroup {
        uint8_t flags = 0;
        float extraFloat = 0;  // read and ignored by the bot
        uint8_t extraByte = 0;
    };
    struct TokenGroup {
        uint64_t token = 0;
        uint16_t reconnectSeconds = 0;
    };
    uint16_t playerId = 0;
    uint16_t slots = 0;
    std::string serverName;
    std::string serverText;
    std::optional<FlagsGroup> flagsGroup;
    std::optional<TokenGroup> tokenGroup;  // written after a flags group (of zeros if none is given)
};
void serialize(auto& s, Is<Welcome> auto& m) {
    s.u16(m.playerId);
    s.u16(m.slots);
    s.string16(m.serverName, kLongTextMax);
    s.string16(m.serverText, kLongTextMax);
    s.trailing(
        m.flagsGroup, 1,
        [&](auto& f) {
            s.u8(f.flags);
            s.f32(f.extraFloat);
            s.u8(f.extraByte);
        },
        m.tokenGroup.has_value());
    s.trailing(m.tokenGroup, Welcome::kTokenGroupSize, [&](auto& t) {
        s.u64(t.token);
        s.u16(t.reconnectSeconds);
    });
}

// Rejected ('A'): only logged; a disconnect ends the bot.
struct Rejected {
    static constexpr uint8_t kType = msg::Rejected;
    uint8_t code = 0;
    std::string reason;
};
void serialize(auto& s, Is<Rejected> auto& m) {
    s.u8(m.code);
    s.string16(m.reason, kLongTextMax);
}

}  // namespace kel
