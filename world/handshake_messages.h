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
    uint32_t protocol = kProtocolVersion;
    std::string clientVersion = kVersion;
    std::string playerName;
    std::string password;
    uint64_t resumeToken = 0;  // two uint32 halves, the low half first
    std::string clientTag;     // "bot-" + name, cut to 64 bytes
    std::string shortTag;      // always empty
    std::string identityKey;   // 64 lower-case hex digits
};
void write(Writer& out, const Hello& m);
void read(MessageReader& in, Hello& m);

// Welcome ('@'). Its two trailing groups are optional: the flags group is there
// when any byte follows the server text, the token group when at least 10 bytes
// follow the flags group.
struct Welcome {
    static constexpr uint8_t kType = msg::Welcome;
    static constexpr uint8_t kResumedFlag = 0x02;  // the bot got its old slot back
    static constexpr uint8_t kCoopFlag = 0x04;     // co-op server with lobbies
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
void write(Writer& out, const Welcome& m);
void read(MessageReader& in, Welcome& m);

// Rejected ('A'): only logged; a disconnect ends the bot.
struct Rejected {
    static constexpr uint8_t kType = msg::Rejected;
    uint8_t code = 0;
    std::string reason;
};
void write(Writer& out, const Rejected& m);
void read(MessageReader& in, Rejected& m);

}  // namespace kel
