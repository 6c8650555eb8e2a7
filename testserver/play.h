#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "protocol/reader.h"
#include "testserver/feature.h"

namespace kel::testserver {

// What the bots do as players: chat, skills, sleep, world calls and ground
// items, one log line each, naming the bot. With ground items on, it also
// keeps the items that the bots drop, announces them to everyone and lets
// the bots move and take them; a drop past limits::kGroundItemsKept destroys
// the oldest item first.
class PlayFeature final : public Feature {
public:
    struct Item {
        std::string instance;
        int32_t amount = 0;
        Vec3 position;
        Vec3 rotation;
    };

    explicit PlayFeature(bool groundItems) : groundItems_(groundItems) {}
    void onMessage(ServerContext& server, ClientInfo& client, uint8_t type, MessageReader& in,
                   uint8_t channel) override;

    // The items lying in the world, by id (read under Server::inspect).
    const std::map<uint32_t, Item>& items() const { return items_; }

private:
    std::string drop(ServerContext& server, const ClientInfo& client, MessageReader& in);
    std::string move(ServerContext& server, const ClientInfo& client, MessageReader& in);
    std::string pickUp(ServerContext& server, const ClientInfo& client, MessageReader& in);

    bool groundItems_;
    std::map<uint32_t, Item> items_;
    uint32_t nextItemId_ = 1;
    uint32_t drops_ = 0;
};

// --greet TEXT: says TEXT in the chat to every bot it welcomes, as a
// server's message of the day; what the text holds reaches the bots as it is.
class GreetingFeature final : public Feature {
public:
    explicit GreetingFeature(std::string text) : text_(std::move(text)) {}
    void onWelcomed(ServerContext& server, ClientInfo& client) override;

private:
    std::string text_;
};

}  // namespace kel::testserver
