#pragma once
#include <cstdint>
#include <span>

#include "protocol/outgoing.h"

namespace kel {

// Where a bot's messages go: one message, one packet, with ENet packet flags
// (low 8 bits) and a channel. The fleet sends through ENet; tests capture.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // False when the packet could not be handed on.
    virtual bool sendPacket(const OutgoingMessage& message, uint8_t flags, uint8_t channel) = 0;
    bool sendBytes(std::span<const uint8_t> bytes, uint8_t flags, uint8_t channel) {
        return sendPacket(BytesMessage(bytes), flags, channel);
    }
};

}  // namespace kel
