#pragma once
#include <cstdint>
#include <random>
#include <vector>

#include "protocol/writer.h"
#include "testserver/feature.h"

namespace kel::testserver {

// A broken or hostile server: every bot that entered the world gets a steady flood of
// random, truncated and oversized messages of every type byte 0..255, on all
// three channels, reliable and not, whose texts carry terminal escape
// sequences, invalid UTF-8 and forged log lines ("\n[Bot2] disconnected").
// A bot must keep walking and logging through it, in bounded memory.
class HostileFeature final : public Feature {
public:
    HostileFeature(uint32_t perSecondPerBot, uint64_t seed);

    void onMessage(ServerContext& ctx, ClientInfo& info, uint8_t type, MessageReader& in, uint8_t channel) override;
    void onDisconnect(ServerContext& ctx, ClientInfo& info) override;
    void tick(ServerContext& ctx) override;

    uint64_t sent() const { return sent_; }  // read under Server::inspect

    // One message of the flood (public for the tests that check its variety).
    Writer message();

private:
    uint8_t type();
    void appendField(Writer& w);
    std::string text(size_t length);

    uint32_t perSecond_;
    std::mt19937_64 random_;
    std::vector<uint32_t> clients_;
    uint64_t lastTickMs_ = 0;
    double owed_ = 0;  // messages per bot due since the last tick
    uint64_t sent_ = 0;
};

}  // namespace kel::testserver
