#pragma once
#include <cstdint>
#include <span>

namespace kel {

// Where a bot's messages go: one message, one packet, with ENet packet flags
// (low 8 bits) and a channel. The fleet sends through ENet; tests capture.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // False when the packet could not be handed on.
    virtual bool sendPacket(std::span<const uint8_t> bytes, uint8_t flags, uint8_t channel) = 0;
};

}  // namespace kel
