#pragma once
#include <cstdint>
#include <string>

namespace kel {

// What carries a bot across a dropped link (--drop-link).
struct ReconnectState {
    uint64_t resumeToken = 0;    // from the last Welcome, sent in every Hello
    uint64_t dropLinkDueMs = 0;  // when the link is dropped
    uint64_t reconnectAtMs = 0;  // when it comes back; stays set, so a bot drops its link once
    bool resumed = false;        // the last Welcome gave the bot its old slot back
};

// The Hello's password and the link drop of --drop-link.
struct HandshakeSettings {
    std::string password;
    int32_t dropLinkAfterSeconds = 0;
    int32_t dropLinkBackSeconds = 0;
    bool operator==(const HandshakeSettings&) const = default;
};

}  // namespace kel
