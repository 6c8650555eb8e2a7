/*
 * Sends the same generated world message to every client in clients_ at a fixed rate. onMessage
 * adds a client at its first EnterWorld, onDisconnect removes it, and tick builds one message per
 * due period and shares it among them all.
 */
#include "testserver/world_chatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "protocol/catalogue.h"
#include "testserver/server.h"

namespace kel::testserver {

Writer worldMessage(uint32_t bytes, uint64_t tick) {
    // Records of 18 bytes: a player's id, position and heading, little-endian
    // as the bots' own messages are; the last one is cut to fit.
    std::vector<uint8_t> body;
    body.reserve(bytes + 18);
    const auto put = [&body](const void* value, size_t size) {
        const auto* at = static_cast<const uint8_t*>(value);
        body.insert(body.end(), at, at + size);
    };
    // The remainder keeps the float small enough for steps of 0.05 to stay distinct.
    const float t = static_cast<float>(tick % 100000) * 0.05f;
    // The 1 stands for the type byte. For 40 bytes three records are written, 54 bytes, and the
    // resize below cuts them to 39.
    for (uint16_t id = 1; body.size() + 1 < bytes; ++id) {
        const float angle = t + static_cast<float>(id) * 0.7f;
        const float place[4] = {300.0f * std::cos(angle) + static_cast<float>(id) * 50.0f, 300.0f * std::sin(angle),
                                15.0f, angle * 57.29578f};
        put(&id, sizeof id);
        put(place, sizeof place);
    }
    // Without the test, 0 - 1 would wrap to a huge size.
    body.resize(bytes > 0 ? bytes - 1 : 0);
    Writer w(kWorldMessageType);
    w.writeRaw(body.data(), body.size());
    return w;
}

// A rate of 0 counts as 1; 30 gives a period of 33333 us.
WorldChatterFeature::WorldChatterFeature(uint32_t perSecond, uint32_t bytes)
    : periodUs_(1'000'000 / std::max<uint32_t>(perSecond, 1)), bytes_(bytes) {}

void WorldChatterFeature::onMessage(ServerContext&, ClientInfo& info, uint8_t type, MessageReader&, uint8_t) {
    if (type == msg::EnterWorld && std::find(clients_.begin(), clients_.end(), info.client) == clients_.end()) {
        clients_.push_back(info.client);
    }
}

void WorldChatterFeature::onDisconnect(ServerContext&, ClientInfo& info) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), info.client), clients_.end());
}

void WorldChatterFeature::tick(ServerContext& ctx) {
    const uint64_t now = ctx.nowMs() * 1000;
    // With a period of 33333 and nextUs_ at 100000, a call at 110000 sets 133333, while one at
    // 140000 is over a period late and sets 173333.
    if (now < nextUs_) return;
    // A server keeps its tick's rhythm; one that fell far behind starts afresh.
    nextUs_ = now - nextUs_ > periodUs_ ? now + periodUs_ : nextUs_ + periodUs_;
    if (clients_.empty()) return;
    const Writer message = worldMessage(bytes_, ticks_++);
    for (const uint32_t client : clients_) ctx.sendTo(client, message, 1, false);
    sent_ += clients_.size();
}

}  // namespace kel::testserver
