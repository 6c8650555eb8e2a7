#include "core/enet_sink.h"

namespace kel {

ENetPacket* packetOf(const OutgoingMessage& message, uint8_t flags) {
    ENetPacket* packet = enet_packet_create(nullptr, message.size(), flags);
    if (!packet) return nullptr;
    if (!message.writeInto({packet->data, packet->dataLength})) {
        enet_packet_destroy(packet);
        return nullptr;
    }
    return packet;
}

bool EnetPeerSink::sendPacket(const OutgoingMessage& message, uint8_t flags, uint8_t channel) {
    if (!bot_.link.peer) return false;
    ENetPacket* packet = packetOf(message, flags);
    if (!packet) return false;
    if (enet_peer_send(bot_.link.peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    figures_.sent(message.type(), message.size());
    return true;
}

}  // namespace kel
