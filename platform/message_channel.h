#pragma once
#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kel {

// Text messages between the processes of one run (a coordinator and its
// shards) over one ENet host: ENet's reliable, ordered channel carries each
// message whole, and ENet's own pings tell when the other side is gone.
class MessageChannel {
public:
    struct Event {
        enum class Kind { Connected, Message, Gone };
        Kind kind;
        uint32_t peer;     // which of the host's peers
        std::string text;  // for a message
    };

    // A host that takes up to `peers` others at HOST:PORT (port 0: one the
    // kernel chooses); nullptr with an error naming the address.
    static std::unique_ptr<MessageChannel> listen(const std::string& host, uint16_t port, size_t peers,
                                                  std::string& error);
    // A host of one peer, connecting to HOST:PORT; nullptr when the host
    // cannot be resolved.
    static std::unique_ptr<MessageChannel> connect(const std::string& host, uint16_t port, std::string& error);
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // What happened since the last call, waiting up to waitMs for the first event.
    std::vector<Event> service(uint32_t waitMs);
    void send(uint32_t peer, const std::string& text);
    // Ends the link to a peer once what was sent to it has gone out.
    void close(uint32_t peer);
    // Sends what is queued now, for a process about to end.
    void flush();
    uint16_t port() const;
    // "HOST:PORT" of a peer, for messages about it.
    std::string peerAddress(uint32_t peer) const;

private:
    explicit MessageChannel(ENetHost* host) : host_(host) {}
    ENetHost* host_;
};

}  // namespace kel
