#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/bot_record.h"
#include "core/link.h"
#include "core/run_context.h"
#include "fleet/settings.h"
#include "platform/log.h"
#include "protocol/version.h"
#include "stats/summary.h"
#include "testserver/server.h"

namespace kel::test {

struct SentPacket {
    std::vector<uint8_t> bytes;
    uint8_t flags = 0;
    uint8_t channel = 0;
};

// Captures what a bot sends, so a handler can be fed bytes and its output checked.
class CaptureSink final : public PacketSink {
public:
    bool sendPacket(const OutgoingMessage& message, uint8_t flags, uint8_t channel) override {
        std::vector<uint8_t> bytes(message.size());
        if (!message.writeInto(bytes)) return false;
        packets.push_back({std::move(bytes), flags, channel});
        return true;
    }
    std::vector<SentPacket> packets;
};

// One bot with captured packets and log lines, outside any network.
class BotHarness {
public:
    explicit BotHarness(const std::string& name = "Bot1");
    BotHarness(const BotHarness&) = delete;  // the bot points at the harness's settings
    BotHarness& operator=(const BotHarness&) = delete;
    // Feeds one received packet (type byte and body) to the dispatcher.
    void receive(const std::vector<uint8_t>& packet, uint64_t now = 1'000'000);
    void receive(const Writer& message, uint64_t now = 1'000'000);
    const std::string& log() const { return logSink.text; }
    // The lines logged since the last call.
    std::string takeLog() {
        std::string out;
        out.swap(logSink.text);
        return out;
    }

    BotSettings settings;
    StringLog logSink;
    SharedRangeCoder rangeCoder;
    RunContext run{"127.0.0.1", kDefaultPort, logSink, {}, rangeCoder};
    CaptureSink sink;
    BotRecord bot;
};

// The stand-in server on a free loopback port, serviced on its own thread,
// with the given features.
class LiveServer {
public:
    explicit LiveServer(testserver::Options options = {},
                        std::vector<std::unique_ptr<testserver::Feature>> features = {});
    std::string port() const { return std::to_string(server.port()); }
    // The packets of one type that a client sent, in order.
    std::vector<testserver::Event> received(uint8_t type, uint32_t client = 0) const;
    bool waitForCount(uint8_t type, size_t count, int timeoutMs, uint32_t client = 0) const;
    uint32_t clientId(const std::string& name, int timeoutMs = 10000) const;

    testserver::Server server;
};

// A bare ENet client on loopback, for a test that needs no bot: it connects
// (from localPort, or a free one), sends `hello` once connected, and services
// its link while it waits.
class RawClient {
public:
    RawClient(uint16_t port, std::vector<uint8_t> hello, uint16_t localPort = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Services until a packet of `type` arrives; empty if none came in time.
    std::vector<uint8_t> waitFor(uint8_t type, int timeoutMs);
    void send(const std::vector<uint8_t>& bytes);
    // Says goodbye and waits until the server has taken it.
    bool disconnect(int timeoutMs);

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    std::vector<uint8_t> hello_;
};

std::vector<uint8_t> bytesOf(const Writer& w);
// Raw bytes as a string, to compare with fromHex(...).
inline std::string asText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The bot settings of a command line (the options only), which must parse.
BotSettings settingsFrom(std::vector<std::string> options);

// The figures a run wrote with --summary-json (a failed expectation if it cannot be read).
RunSummary readFigures(const std::string& path);

// What a stand-in server feature sends, with its client (0 = to everyone).
struct ServerSent {
    uint32_t client = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const ServerSent&) const = default;
};

// A stand-in server's context outside any network: a feature's hooks can be
// driven message by message and what they send and log is kept.
class FakeServerContext final : public testserver::ServerContext {
public:
    void sendTo(uint32_t client, const Writer& message, uint8_t channel, bool reliable) override {
        sent.push_back({client, bytesOf(message)});
        ways.emplace_back(channel, reliable);
    }
    void broadcast(const Writer& message, uint8_t channel, bool reliable) override {
        sent.push_back({0, bytesOf(message)});
        ways.emplace_back(channel, reliable);
    }
    void log(const std::string& line) override { lines.push_back(line); }
    testserver::ClientInfo* client(uint32_t id) override { return clients.contains(id) ? &clients[id] : nullptr; }
    uint64_t nowMs() const override { return now; }
    uint32_t roundTripMs(uint32_t) const override { return 0; }
    size_t unacknowledgedBytes(uint32_t client) const override { return byClient(unacknowledged, client); }
    size_t waitingBytes(uint32_t client) const override { return byClient(waiting, client); }

    std::map<uint32_t, testserver::ClientInfo> clients;
    std::vector<ServerSent> sent;
    std::vector<std::pair<uint8_t, bool>> ways;  // the channel of each of sent, and whether reliable
    std::vector<std::string> lines;
    uint64_t now = 0;
    // What a link holds, by client (none unless a test says so).
    std::map<uint32_t, size_t> unacknowledged, waiting;

private:
    static size_t byClient(const std::map<uint32_t, size_t>& bytes, uint32_t client) {
        const auto it = bytes.find(client);
        return it == bytes.end() ? 0 : it->second;
    }
};

}  // namespace kel::test
