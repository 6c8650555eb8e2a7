/*
 * Builds the two surroundings the tests use: a bot fed bytes by direct calls, and a live server
 * met over loopback by raw ENet clients. BotHarness passes packets straight to the dispatcher,
 * while RawClient and LiveServer exchange real ones. The waiting helpers poll up to a deadline and
 * report a timeout through their return value, so the test must check it. ENet and the crypto
 * set-up are started once for the whole test program, before the first test.
 */
#include "tests/fixtures.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "app/command_line.h"
#include "fleet/dispatch.h"
#include "protocol/catalogue.h"
#include "protocol/digest.h"
#include "stats/summary_json.h"

namespace kel::test {
namespace {

class NetworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(enet_initialize(), 0);
        ASSERT_TRUE(initCrypto());
    }
};

// Registering during static initialization puts the environment in place before the tests run.
// GoogleTest owns and deletes the object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

}  // namespace

BotHarness::BotHarness(const std::string& name) {
    bot.sink = &sink;
    bot.settings = &settings;
    bot.name = name;
}

void BotHarness::receive(const std::vector<uint8_t>& packet, uint64_t now) {
    dispatchMessage(run, bot, packet.data(), packet.size(), now);
}

void BotHarness::receive(const Writer& message, uint64_t now) { receive(bytesOf(message), now); }

LiveServer::LiveServer(testserver::Options options, std::vector<std::unique_ptr<testserver::Feature>> features)
    : server(std::move(options)) {
    for (auto& feature : features) server.add(std::move(feature));
    // A constructor cannot use ASSERT_*, which returns a value-less result, so this records a
    // failure and the test carries on.
    if (!server.start()) ADD_FAILURE() << "the stand-in server did not start";
}

RawClient::RawClient(uint16_t port, std::vector<uint8_t> hello, uint16_t localPort) : hello_(std::move(hello)) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = localPort;
    // With localPort 0 no address is bound and the system picks the port. The same address
    // variable then serves as the destination.
    host_ = enet_host_create(localPort ? &address : nullptr, 1, kChannelCount, 0, 0);
    // ENet seeds its connect ids with the host's address in memory and the
    // second: two clients made one after the other would share them, and the
    // server would take the second's connect for the first's, sent again.
    static std::mt19937 random{std::random_device{}()};
    host_->randomSeed = random();
    enet_host_compress_with_range_coder(host_);
    address.port = port;
    // This only begins the connection: waitFor must service the host before it completes and
    // hello_ goes out.
    peer_ = enet_host_connect(host_, &address, kChannelCount, 0);
}

// Destroying the host tells the server nothing. A test that needs the server to see the client
// leave calls disconnect first.
RawClient::~RawClient() { enet_host_destroy(host_); }

// Packets of other types that arrive meanwhile are dropped, so waits must follow the order in
// which the server sends. The result still starts with its type byte.
std::vector<uint8_t> RawClient::waitFor(uint8_t type, int timeoutMs) {
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    ENetEvent event;
    while (testserver::steadyMs() < end) {
        if (enet_host_service(host_, &event, 20) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) send(hello_);
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        std::vector<uint8_t> bytes(event.packet->data, event.packet->data + event.packet->dataLength);
        enet_packet_destroy(event.packet);
        if (!bytes.empty() && bytes[0] == type) return bytes;
    }
    return {};
}

void RawClient::send(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer_, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    // Sends the queued packet now instead of at the next service call.
    enet_host_flush(host_);
}

bool RawClient::disconnect(int timeoutMs) {
    enet_peer_disconnect(peer_, 0);
    const uint64_t end = testserver::steadyMs() + static_cast<uint64_t>(timeoutMs);
    ENetEvent event;
    while (testserver::steadyMs() < end) {
        const int r = enet_host_service(host_, &event, 20);
        // Data still in flight can arrive before the goodbye is acknowledged, and each received
        // packet is ours to free.
        if (r > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (r > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) return true;
    }
    return false;
}

std::vector<testserver::Event> LiveServer::received(uint8_t type, uint32_t client) const {
    std::vector<testserver::Event> out;
    for (auto& e : server.events()) {
        if (e.kind == testserver::Event::Kind::Receive && !e.bytes.empty() && e.bytes[0] == type &&
            (client == 0 || e.client == client))
            out.push_back(e);
    }
    return out;
}

bool LiveServer::waitForCount(uint8_t type, size_t count, int timeoutMs, uint32_t client) const {
    return server.waitFor([&](const testserver::Server&) { return received(type, client).size() >= count; },
                          timeoutMs);
}

uint32_t LiveServer::clientId(const std::string& name, int timeoutMs) const {
    server.waitFor([&](const testserver::Server& s) { return s.clientNamed(name).has_value(); }, timeoutMs);
    const auto info = server.clientNamed(name);
    // 0 means the name never appeared. Check for it before calling received, where 0 matches every
    // client.
    return info ? info->client : 0;
}

std::vector<uint8_t> bytesOf(const Writer& w) { return {w.bytes().begin(), w.bytes().end()}; }

BotSettings settingsFrom(std::vector<std::string> options) {
    options.insert(options.begin(), "kel_bot");
    std::vector<const char*> argv;
    // argv borrows the strings' storage, so options must not change from here until parsing ends.
    for (const auto& a : options) argv.push_back(a.c_str());
    ParseResult r = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
    return r.settings.bot;
}

RunSummary readFigures(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    const auto s = fromJson(text.str(), error);
    EXPECT_TRUE(s.has_value()) << path << ": " << error;
    return s.value_or(RunSummary{});
}

}  // namespace kel::test
