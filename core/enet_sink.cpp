#include "core/enet_sink.h"

#include <enet/enet.h>

namespace kel {

bool EnetPeerSink::sendPacket(std::span<const uint8_t> bytes, uint8_t flags, uint8_t channel) {
    if (!bot_.link.peer) return false;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (!packet) return false;
    if (enet_peer_send(bot_.link.peer, channel, packet) != 0) {
        enet_packet_destroy(packet);
        return false;
    }
    figures_.sent(bytes[0], bytes.size());
    return true;
}

}  // namespace kel
