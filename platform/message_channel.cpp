#include "platform/message_channel.h"

#include <arpa/inet.h>

namespace kel {
namespace {

// A side that hears nothing from the other for this long takes it as gone:
// soon enough that the fleet does not run on long without its coordinator.
constexpr enet_uint32 kGoneAfterMs = 4000;
constexpr enet_uint32 kGoneAtLeastMs = 2000;

void watch(ENetPeer* peer) { enet_peer_timeout(peer, 0, kGoneAtLeastMs, kGoneAfterMs); }

bool resolve(const std::string& host, uint16_t port, ENetAddress& address, std::string& error) {
    address.port = port;
    if (host.empty() || host == "0.0.0.0" || host == "*") {
        address.host = ENET_HOST_ANY;
        return true;
    }
    if (enet_address_set_host(&address, host.c_str()) != 0) {
        error = "cannot resolve " + host;
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<MessageChannel> MessageChannel::listen(const std::string& host, uint16_t port, size_t peers,
                                                       std::string& error) {
    ENetAddress address{};
    if (!resolve(host, port, address, error)) return nullptr;
    ENetHost* h = enet_host_create(&address, peers, 1, 0, 0);
    if (!h) {
        error = "cannot listen at " + host + ":" + std::to_string(port) + " (taken, or not this machine's)";
        return nullptr;
    }
    return std::unique_ptr<MessageChannel>(new MessageChannel(h));
}

std::unique_ptr<MessageChannel> MessageChannel::connect(const std::string& host, uint16_t port, std::string& error) {
    ENetAddress address{};
    if (!resolve(host, port, address, error)) return nullptr;
    ENetHost* h = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!h) {
        error = "cannot open a socket";
        return nullptr;
    }
    ENetPeer* peer = enet_host_connect(h, &address, 1, 0);
    if (!peer) {
        enet_host_destroy(h);
        error = "cannot connect";
        return nullptr;
    }
    watch(peer);
    return std::unique_ptr<MessageChannel>(new MessageChannel(h));
}

MessageChannel::~MessageChannel() { enet_host_destroy(host_); }

std::vector<MessageChannel::Event> MessageChannel::service(uint32_t waitMs) {
    std::vector<Event> events;
    ENetEvent e;
    for (int got = enet_host_service(host_, &e, waitMs); got > 0; got = enet_host_service(host_, &e, 0)) {
        const auto peer = static_cast<uint32_t>(e.peer - host_->peers);
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                watch(e.peer);
                events.push_back({Event::Kind::Connected, peer, {}});
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                events.push_back({Event::Kind::Message, peer,
                                  std::string(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength)});
                enet_packet_destroy(e.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                events.push_back({Event::Kind::Gone, peer, {}});
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
    return events;
}

void MessageChannel::send(uint32_t peer, const std::string& text) {
    ENetPacket* packet = enet_packet_create(text.data(), text.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(&host_->peers[peer], 0, packet) != 0) enet_packet_destroy(packet);
}

void MessageChannel::close(uint32_t peer) { enet_peer_disconnect_later(&host_->peers[peer], 0); }

void MessageChannel::flush() { enet_host_flush(host_); }

uint16_t MessageChannel::port() const {
    ENetAddress bound{};
    enet_socket_get_address(host_->socket, &bound);
    return bound.port;
}

std::string MessageChannel::peerAddress(uint32_t peer) const {
    const ENetAddress& a = host_->peers[peer].address;
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = a.host;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return std::string(text) + ":" + std::to_string(a.port);
}

}  // namespace kel
