#pragma once
#include <cstdint>
#include <vector>

#include "protocol/writer.h"
#include "testserver/feature.h"

namespace kel::testserver {

// The type of the world messages: one the bots take in and ignore without a
// log line, as they do a real server's state of the world around them.
inline constexpr uint8_t kWorldMessageType = 70;

// A world message of `bytes` bytes (type byte included, at least 1) for the
// server's tick number `tick`: records of the players around the bot, each an
// id and a position that moves from tick to tick, so that ENet's range coder
// shrinks it about as much as a real server's and the bots decode it.
Writer worldMessage(uint32_t bytes, uint64_t tick);

// A server that talks back (--world-rate, --world-bytes): every bot that
// entered the world gets one world message `perSecond` times a second,
// unreliable on channel 1, as a real server sends every player the state of
// the world at its tick.
class WorldChatterFeature final : public Feature {
public:
    WorldChatterFeature(uint32_t perSecond, uint32_t bytes);

    void onMessage(ServerContext& ctx, ClientInfo& info, uint8_t type, MessageReader& in, uint8_t channel) override;
    void onDisconnect(ServerContext& ctx, ClientInfo& info) override;
    void tick(ServerContext& ctx) override;

    uint64_t sent() const { return sent_; }  // read under Server::inspect

private:
    uint64_t periodUs_;
    uint32_t bytes_;
    std::vector<uint32_t> clients_;
    uint64_t ticks_ = 0;
    uint64_t nextUs_ = 0;
    uint64_t sent_ = 0;
};

}  // namespace kel::testserver
