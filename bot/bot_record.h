#pragma once
#include <cstdint>
#include <string>

#include "app/settings.h"
#include "bot/packet_sink.h"
#include "protocol/writer.h"

struct _ENetHost;
struct _ENetPeer;

namespace kel {

// The state of one simulated player. Times are nowMs() readings; 0 = not scheduled.
struct BotRecord {
    const Settings* settings = nullptr;
    PacketSink* sink = nullptr;

    std::string name;
    _ENetHost* enetHost = nullptr;  // empty while the link is dropped
    _ENetPeer* peer = nullptr;      // empty after a disconnect and while the link is dropped
    bool connected = false;         // the connect event of the current link arrived
    bool welcomed = false;          // the Welcome of the current link arrived
    bool inWorld = false;           // EnterWorld was sent on the current link
    uint16_t playerId = 0xFFFF;
    float centerX = 0.0f, centerY = 0.0f, centerZ = 0.0f;
    float radius = 300.0f;
    float angle = 0.0f;
    uint64_t lastMoveMs = 0;
    uint64_t chatDueMs = 0;
    bool finished = false;  // the connection ended for good; never serviced again
    uint64_t resumeToken = 0;
    uint64_t dropLinkDueMs = 0;
    uint64_t reconnectAtMs = 0;  // stays set once the link has dropped
    bool linkDropped = false;
    bool coopServer = false;
    bool coopStarted = false;
    std::string signature;  // held-back identity answer, 128 hex digits
    uint64_t signatureDueMs = 0;

    // One message, one packet. Flags are ENet packet flags; only the low 8 bits count.
    void send(const Writer& message, uint32_t flags, uint8_t channel) {
        if (sink) sink->sendPacket(message.bytes(), static_cast<uint8_t>(flags), channel);
    }
};

}  // namespace kel
