#pragma once
#include "core/bot_record.h"
#include "core/figures.h"

namespace kel {

// Sends a bot's messages to its current ENet peer, and counts what went out.
// A peer that ENet refuses (not connected, bad channel, packet too large)
// drops the message silently.
class EnetPeerSink final : public PacketSink {
public:
    EnetPeerSink(const BotRecord& bot, Figures& figures) : bot_(bot), figures_(figures) {}
    bool sendPacket(std::span<const uint8_t> bytes, uint8_t flags, uint8_t channel) override;

private:
    const BotRecord& bot_;
    Figures& figures_;
};

}  // namespace kel
