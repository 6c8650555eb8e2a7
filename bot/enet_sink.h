#pragma once
#include "bot/bot_record.h"

namespace kel {

// Sends a bot's messages to its current ENet peer. A peer that ENet refuses
// (not connected, bad channel, packet too large) drops the message silently.
class EnetPeerSink final : public PacketSink {
public:
    explicit EnetPeerSink(const BotRecord& bot) : bot_(bot) {}
    void sendPacket(std::span<const uint8_t> bytes, uint8_t flags, uint8_t channel) override;

private:
    const BotRecord& bot_;
};

}  // namespace kel
