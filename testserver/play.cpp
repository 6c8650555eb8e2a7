#include "testserver/play.h"

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "platform/format.h"
#include "testserver/limits.h"
#include "testserver/server.h"
#include "world/ground_items_messages.h"
#include "world/player_actions_messages.h"
#include "world/world_log_messages.h"
#include "world/world_call.h"

namespace kel::testserver {
namespace {

std::string vec(const Vec3& v) {
    return format("(%.0f, %.0f, %.0f)", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
}

std::string chatLine(MessageReader& in) {
    const auto m = readMessage<Chat>(in);
    return "says '" + m.text + "'" + (m.mark == Chat::kLobbyMark ? " to the lobby" : "");
}

std::string skillsLine(MessageReader& in) {
    const auto m = readMessage<Skills>(in);
    std::string list;
    for (uint8_t skill : m.skills) list += (list.empty() ? "" : ",") + std::to_string(skill);
    return format("reports skills [%s] for character %u", list.c_str(), static_cast<unsigned>(m.character));
}

std::string sleepLine(MessageReader& in) {
    return format("sleeps %g hours", static_cast<double>(readMessage<Sleep>(in).hours));
}

std::string worldCallLine(MessageReader& in) {
    const WorldCallRecord r = readMessage<WorldCall>(in).record;
    std::string line = format("world call: kind %u '%s' %s %s %s = %g", static_cast<unsigned>(r.kind), r.name.c_str(),
                              r.message.c_str(), r.target.c_str(), r.property.c_str(), static_cast<double>(r.value));
    if (!r.user.empty()) line += " user " + r.user;
    if (!r.extra.empty()) line += " extra '" + r.extra + "'";
    if (r.tailByte != 0) line += format(" tail %u", static_cast<unsigned>(r.tailByte));
    return line;
}

}  // namespace

void PlayFeature::onMessage(ServerContext& server, ClientInfo& client, uint8_t type, MessageReader& in, uint8_t) {
    std::string line;
    switch (type) {
        case msg::Chat: line = chatLine(in); break;
        case msg::Skills: line = skillsLine(in); break;
        case msg::Sleep: line = sleepLine(in); break;
        case msg::WorldCall: line = worldCallLine(in); break;
        case msg::DropItem: line = drop(server, client, in); break;
        case msg::MoveGroundItem: line = move(server, client, in); break;
        case msg::PickUpItem: line = pickUp(server, client, in); break;
        default: return;
    }
    if (!in.ok()) line = format("sent a short %s", msg::messageName(type));
    server.log(who(client) + " " + line);
}

// A drop of nothing (empty name or no positive amount) is refused.
std::string PlayFeature::drop(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<DropItem>(in);
    std::string line = format("throws %s x%d at %s velocity %s", m.item.c_str(), m.amount, vec(m.position).c_str(),
                              vec(m.velocity).c_str());
    if (!groundItems_ || !in.ok()) return line;
    const uint32_t number = ++drops_;
    if (m.item.empty() || m.amount <= 0) {
        server.sendTo(client.client, encode(DropResult{.dropNumber = number, .itemId = 0, .refused = 1}));
        return line + " - refused";
    }
    std::string destroyed;
    if (items_.size() >= limits::kGroundItemsKept) {
        // The oldest item has the lowest id; it goes before the new one lands.
        const uint32_t oldest = items_.begin()->first;
        items_.erase(items_.begin());
        server.broadcast(encode(GroundItemRemoved{.itemId = oldest, .reason = GroundItemRemoved::kDestroyed}));
        destroyed = format("; ground item %u destroyed (at most %zu lie at once)", static_cast<unsigned>(oldest),
                           limits::kGroundItemsKept);
    }
    const uint32_t id = nextItemId_++;
    items_[id] = Item{m.item, m.amount, m.position, m.rotation};
    server.sendTo(client.client, encode(DropResult{.dropNumber = number, .itemId = id}));
    GroundItemAdded added;
    added.item = {.itemId = id,
                  .instance = m.item,
                  .amount = m.amount,
                  .position = m.position,
                  .rotation = m.rotation,
                  .droppedBy = client.playerId};
    added.flags = GroundItemAdded::kFlying;
    added.velocity = m.velocity;
    server.broadcast(encode(added));
    return line + format(" -> ground item %u", static_cast<unsigned>(id)) + destroyed;
}

std::string PlayFeature::move(ServerContext& server, const ClientInfo&, MessageReader& in) {
    const auto m = readMessage<MoveGroundItem>(in);
    std::string line = format("moves ground item %u to %s rotation %s", static_cast<unsigned>(m.itemId),
                              vec(m.position).c_str(), vec(m.rotation).c_str());
    if (!groundItems_ || !in.ok()) return line;
    const auto it = items_.find(m.itemId);
    if (it == items_.end()) return line + " - no such item";
    it->second.position = m.position;
    it->second.rotation = m.rotation;
    server.broadcast(encode(GroundItemMoved{
        .itemId = m.itemId, .position = m.position, .rotation = m.rotation, .amount = it->second.amount}));
    return line;
}

std::string PlayFeature::pickUp(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<PickUpItem>(in);
    std::string line = format("picks up ground item %u", static_cast<unsigned>(m.itemId));
    if (!groundItems_ || !in.ok()) return line;
    const bool there = items_.erase(m.itemId) > 0;
    server.sendTo(client.client, encode(TakeResult{.itemId = m.itemId, .result = there ? uint8_t{1} : uint8_t{0}}));
    if (!there) return line + " - no such item";
    server.broadcast(encode(
        GroundItemRemoved{.itemId = m.itemId, .reason = GroundItemRemoved::kTaken, .playerId = client.playerId}));
    return line;
}

void GreetingFeature::onWelcomed(ServerContext& server, ClientInfo& client) {
    server.sendTo(client.client, encode(ChatLine{.text = text_}));
}

}  // namespace kel::testserver
