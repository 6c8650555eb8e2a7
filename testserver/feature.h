#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/reader.h"
#include "protocol/writer.h"

namespace kel::testserver {

struct ClientInfo;

// What a feature of the stand-in server may do. Only valid on the servicing
// thread, inside the feature's hooks.
class ServerContext {
public:
    virtual ~ServerContext() = default;
    // One message to one client; reliable on channel 0 unless said otherwise.
    virtual void sendTo(uint32_t client, const Writer& message, uint8_t channel = 0, bool reliable = true) = 0;
    // The same message to every connected client.
    virtual void broadcast(const Writer& message, uint8_t channel = 0, bool reliable = true) = 0;
    // One line of the server's own log (the kel_testserver program prints it).
    virtual void log(const std::string& line) = 0;
    virtual ClientInfo* client(uint32_t id) = 0;
    // ENet's round-trip time of a client's connection in ms; UINT32_MAX when it has none.
    virtual uint32_t roundTripMs(uint32_t client) const = 0;
    // Bytes handed to ENet for a client and not yet acknowledged, so that a
    // feature that sends much can keep its queue short.
    virtual size_t unacknowledgedBytes(uint32_t client) const = 0;
    // The part of those that ENet has not sent yet (its window is full).
    virtual size_t waitingBytes(uint32_t client) const = 0;
    virtual uint64_t nowMs() const = 0;
};

// One part of the stand-in server's behaviour. The hooks run on the servicing
// thread with the server's lock held; what a test reads of a feature's state
// it reads under the same lock (Server::inspect).
class Feature {
public:
    virtual ~Feature() = default;
    // A bot was welcomed (the Welcome has been queued).
    virtual void onWelcomed(ServerContext&, ClientInfo&) {}
    // A message from a connected client, the reader placed after the type byte.
    virtual void onMessage(ServerContext&, ClientInfo&, uint8_t /*type*/, MessageReader&, uint8_t /*channel*/) {}
    virtual void onDisconnect(ServerContext&, ClientInfo&) {}
    // Called about every few milliseconds.
    virtual void tick(ServerContext&) {}
};

}  // namespace kel::testserver
