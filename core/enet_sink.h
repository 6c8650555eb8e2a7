#pragma once
#include <enet/enet.h>

#include "core/bot_record.h"
#include "core/figures.h"

namespace kel {

// The message as an ENet packet of its measured size, written in place; null
// when ENet has no room or the message did not fill it.
ENetPacket* packetOf(const OutgoingMessage& message, uint8_t flags);

// Sends a bot's messages to its current ENet peer, and counts what went out.
// A peer that ENet refuses (not connected, bad channel, packet too large)
// drops the message silently.
class EnetPeerSink final : public PacketSink {
public:
    EnetPeerSink(const BotRecord& bot, Figures& figures) : bot_(bot), figures_(figures) {}
    bool sendPacket(const OutgoingMessage& message, uint8_t flags, uint8_t channel) override;

private:
    const BotRecord& bot_;
    Figures& figures_;
};

}  // namespace kel
