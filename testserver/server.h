#pragma once
#include <enet/enet.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/version.h"
#include "testserver/feature.h"

namespace kel::testserver {

class QueryResponder;

// The steady clock in ms that stamps the server's events.
uint64_t steadyMs();

// Everything the server saw, with the time (steady clock, ms) it saw it.
struct Event {
    enum class Kind { Connect, Receive, Disconnect };
    Kind kind = Kind::Receive;
    uint32_t client = 0;  // one id per connection, counting from 1
    uint64_t ms = 0;
    uint8_t channel = 0;
    bool reliable = false;
    std::vector<uint8_t> bytes;
    uint32_t data = 0;  // disconnect data
};

struct Options {
    uint16_t port = 0;  // 0 = a free loopback port
    std::string bindHost = "127.0.0.1";
    static constexpr uint16_t kMostPeers = 4095;  // the most ENet allows on one host
    // The full server's Rejected code, for a Hello past the slots.
    static constexpr uint8_t kServerFullCode = 2;
    size_t maxPeers = kMostPeers;
    bool record = true;           // keep every event (tests); off for long runs
    bool welcome = true;          // answer a Hello with a Welcome
    uint8_t welcomeFlags = 0;     // 0x04 = co-op server; 0x02 is added for a resumed slot
    bool welcomeToken = true;     // send the token group
    uint16_t reconnectSeconds = 30;  // the resume window: a client that left is forgotten after it
    // The players it admits, as its Welcome says: a Hello past them is refused
    // (kServerFullCode) and its link ended. A player whose link was lost keeps
    // its slot for its resume window.
    uint16_t slots = kMostPeers;
    std::string serverName = "kel_testserver";
    std::string serverText = "stand-in server";
    bool challengeOnWelcome = false;  // send an identity challenge right after the Welcome
    bool queryChallenge = true;       // answer a server-list query with a token challenge first
    // --stall MS@S: the servicing thread sleeps stallMs every stallEverySeconds
    // (the first time that long after the start): nothing is received,
    // acknowledged or sent meanwhile. 0: never.
    uint32_t stallMs = 0;
    uint32_t stallEverySeconds = 0;
    // The receive buffer the socket asks for (--receive-buffer); the kernel
    // caps it at net.core.rmem_max and doubles it. More than the 256 KB that
    // ENet asks for: 300 bots send some 10,000 datagrams a second, which
    // filled that while the server waited tens of milliseconds for a core.
    uint32_t receiveBufferKb = 8 * 1024;
    // A slow or lossy server, for the bots' answer times: every message from
    // a client is handled answerDelayMs after it arrived, so every answer
    // comes that much later; and a share loseAnswers (0 to 1) of the requests
    // whose answers the bots time is taken in and never handled, as if its
    // answer were lost, chosen by a generator seeded with faultSeed.
    uint32_t answerDelayMs = 0;
    // And this much more for every client connected: a server that slows as
    // players join, for a capacity test to find its breaking point.
    uint32_t answerDelayPerClientMs = 0;
    double loseAnswers = 0;
    uint64_t faultSeed = 1;
    // A planted fault, for kel_bot's chaos bots to find: the server aborts on
    // a message of this type and length (type byte included).
    struct CrashOn {
        uint8_t type = 0;
        size_t length = 0;
    };
    std::optional<CrashOn> crashOn;
    // Where the server's own log lines go (besides the recorded ones); may be
    // empty. Client text in them is escaped: a line holds no control byte.
    std::function<void(const std::string&)> log;
    // Log every Welcome, with the player and the address it came from: when
    // each bot arrived, and came back after a lost link (--log-times).
    bool logWelcomes = false;
};

// What the server knows about one connection.
struct ClientInfo {
    uint32_t client = 0;
    bool connected = false;
    std::string name;
    std::string identityKeyHex;
    uint16_t playerId = 0xFFFF;
    uint64_t offeredToken = 0;  // the resume token of its Hello
    uint64_t issuedToken = 0;   // the token of the Welcome it got
    bool resumed = false;
    uint64_t playerStates = 0;
    uint64_t messages = 0;
    std::string lastChallenge;
    std::vector<bool> signatureVerdicts;  // one per IdentitySignature received
};

// How the server's log names a client: by its name, or by its number before it has one.
inline std::string who(const ClientInfo& client) {
    return client.name.empty() ? "client " + std::to_string(client.client) : client.name;
}

// A stand-in kel_server: an ENet host set up as the bots expect (range coder,
// 3 channels), which welcomes bots, records what it receives and can be scripted.
// What it does beyond the handshake comes from its features.
class Server final : private ServerContext {
public:
    explicit Server(Options options = {});
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Features are added before the server starts; it owns them.
    void add(std::unique_ptr<Feature> feature);

    // Binds and starts servicing on a thread of its own.
    bool start();
    // Binds only; the caller services with serviceFor (the kel_testserver program).
    bool bind();
    void serviceFor(uint32_t ms);
    void stop();
    uint16_t port() const { return port_; }

    // Scripting; thread-safe, carried out by the servicing thread.
    void send(uint32_t client, std::vector<uint8_t> bytes, uint8_t channel = 0, bool reliable = true);
    void sendChallenge(uint32_t client, const std::string& challenge);
    void disconnect(uint32_t client, uint32_t data = 0);
    // Runs f on the servicing thread with the lock held, where a feature's hooks run.
    void post(std::function<void(ServerContext&)> f);
    // Runs f under the lock, for reading what the features keep.
    void inspect(const std::function<void()>& f) const;

    std::vector<Event> events() const;
    std::vector<ClientInfo> clients() const;
    std::optional<ClientInfo> clientNamed(const std::string& name) const;
    std::vector<std::string> logLines() const;
    // Waits until pred holds (checked after every change, and at least every 20 ms).
    bool waitFor(const std::function<bool(const Server&)>& pred, int timeoutMs) const;
    std::string queryInfoJson() const;

    struct Totals {
        uint64_t connects = 0, disconnects = 0, messages = 0, playerStates = 0, hellos = 0;
        uint64_t signaturesValid = 0, signaturesInvalid = 0;
        uint64_t answersLost = 0;  // requests left unhandled (Options::loseAnswers)
        size_t connected = 0;
    };
    Totals totals() const;

private:
    // ServerContext, for the features (servicing thread, lock held).
    void sendTo(uint32_t client, const Writer& message, uint8_t channel, bool reliable) override;
    void broadcast(const Writer& message, uint8_t channel, bool reliable) override;
    void log(const std::string& line) override;
    ClientInfo* client(uint32_t id) override;
    uint32_t roundTripMs(uint32_t client) const override;
    size_t unacknowledgedBytes(uint32_t client) const override;
    size_t waitingBytes(uint32_t client) const override;
    uint64_t nowMs() const override { return steadyMs(); }

    void serviceOnce(uint32_t timeoutMs);
    void stallIfDue();
    void handle(ENetEvent& event);
    void runCommands();
    void onConnect(ENetPeer* peer);
    void onDisconnect(ENetPeer* peer, uint32_t data);
    void handleReceive(ENetPeer* peer, uint8_t channel, const ENetPacket* packet);
    bool losesAnswer(const uint8_t* data, size_t length);
    void handleMessage(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t length);
    void handleHeld(uint64_t now);
    void onHello(ClientInfo& info, ENetPeer* peer, MessageReader& in);
    size_t slotsHeld() const;
    void dropDeadConnection(uint32_t client);
    void onSignature(ClientInfo& info, MessageReader& in);
    static ENetPacket* packetOf(const uint8_t* data, size_t length, bool reliable);
    void sendBytes(ENetPeer* peer, const uint8_t* data, size_t length, uint8_t channel, bool reliable);
    ENetPeer* peerOf(uint32_t client) const;
    void record(Event event);
    void forgetDeparted(uint64_t now);
    static int intercept(ENetHost* host, ENetEvent* event);

    Options options_;
    ENetHost* host_ = nullptr;
    uint16_t port_ = 0;
    std::thread thread_;
    bool running_ = false;
    std::unique_ptr<QueryResponder> query_;
    std::vector<std::unique_ptr<Feature>> features_;
    std::map<uint32_t, ENetPeer*> peers_;  // servicing thread only
    using Address = std::pair<uint32_t, uint16_t>;
    std::map<Address, uint32_t> addresses_;  // the client connected from each address

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::string> logLines_;
    std::map<uint32_t, ClientInfo> clients_;
    // What a resume token resumes: the player's slot, and the connection it was issued on.
    struct Slot {
        uint16_t playerId = 0;
        uint32_t client = 0;
    };
    std::map<uint64_t, Slot> tokens_;
    // Clients that left, the first to be forgotten first: when their resume window ends.
    struct Departure {
        uint64_t forgetMs = 0;
        uint32_t client = 0;
    };
    std::deque<Departure> departed_;
    std::vector<std::function<void(ServerContext&)>> commands_;
    Totals totals_;
    uint32_t nextClient_ = 1;
    uint16_t nextPlayerId_ = 1;
    std::atomic<bool> stopping_{false};
    uint64_t nextStallMs_ = 0;  // servicing thread only
    // Messages waiting out Options::answerDelayMs, the first due first.
    struct Held {
        uint64_t dueMs = 0;
        uint32_t client = 0;
        uint8_t channel = 0;
        std::vector<uint8_t> bytes;
    };
    std::deque<Held> held_;
    std::mt19937_64 faultRandom_;
};

}  // namespace kel::testserver
