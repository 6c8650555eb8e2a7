#pragma once
#include <cstdint>

namespace kel {

// What carries a bot across a dropped link (--drop-link).
struct ReconnectState {
    uint64_t resumeToken = 0;    // from the last Welcome, sent in every Hello
    uint64_t dropLinkDueMs = 0;  // when the link is dropped
    uint64_t reconnectAtMs = 0;  // when it comes back; stays set, so a bot drops its link once
    bool resumed = false;        // the last Welcome gave the bot its old slot back
};

}  // namespace kel
