#include "testserver/server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/terminal_text.h"
#include "protocol/catalogue.h"
#include "protocol/eddsa.h"
#include "protocol/layout.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/identity_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "testserver/limits.h"
#include "testserver/query_responder.h"

namespace kel::testserver {

uint64_t steadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

namespace {

thread_local Server* t_servicing = nullptr;

uint32_t clientOf(const ENetPeer* peer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(peer->data)); }

bool decodeHex(const std::string& hex, uint8_t* out, size_t n) {
    if (hex.size() != n * 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// Bulk data such as the web UI files would spend nearly all of the server's
// time in the range coder, mostly on bytes that do not shrink. Datagrams above
// this size go out uncompressed, which ENet marks in the header and every peer
// accepts; the small ones keep the bots' decompression in use.
constexpr size_t kLargestCompressedDatagram = 1024;

size_t ENET_CALLBACK compressSmallDatagrams(void* context, const ENetBuffer* buffers, size_t bufferCount,
                                            size_t inLimit, enet_uint8* out, size_t outLimit) {
    if (inLimit > kLargestCompressedDatagram) return 0;
    return enet_range_coder_compress(context, buffers, bufferCount, inLimit, out, outLimit);
}

// ENet reads at most 256 datagrams a service; a pass goes on reading while the
// socket has more, up to this many services, so that hundreds of bots' acks
// and states cannot outrun the server between two of its ticks.
constexpr int kReadsPerPass = 16;

Event makeEvent(Event::Kind kind, uint32_t client, uint32_t data) {
    Event e;
    e.kind = kind;
    e.client = client;
    e.ms = steadyMs();
    e.data = data;
    return e;
}

}  // namespace

Server::Server(Options options) : options_(std::move(options)) {
    faultRandom_.seed(options_.faultSeed);
    QueryResponder::Config config;
    config.challengeFirst = options_.queryChallenge;
    query_ = std::make_unique<QueryResponder>(config);
}

Server::~Server() { stop(); }

void Server::add(std::unique_ptr<Feature> feature) { features_.push_back(std::move(feature)); }

bool Server::bind() {
    ENetAddress address{};
    if (enet_address_set_host(&address, options_.bindHost.c_str()) != 0) return false;
    address.port = options_.port;
    host_ = enet_host_create(&address, options_.maxPeers, kChannelCount, 0, 0);
    if (!host_) return false;
    enet_socket_set_option(host_->socket, ENET_SOCKOPT_RCVBUF, static_cast<int>(options_.receiveBufferKb * 1024));
    enet_host_compress_with_range_coder(host_);
    host_->compressor.compress = &compressSmallDatagrams;
    host_->intercept = &Server::intercept;
    port_ = host_->address.port;
    if (port_ == 0) {
        ENetAddress bound{};
        enet_socket_get_address(host_->socket, &bound);
        port_ = bound.port;
    }
    return true;
}

bool Server::start() {
    if (!bind()) return false;
    running_ = true;
    thread_ = std::thread([this] {
        while (!stopping_.load()) serviceOnce(2);
    });
    return true;
}

void Server::serviceFor(uint32_t ms) {
    const uint64_t end = steadyMs() + ms;
    while (!stopping_.load() && steadyMs() < end) serviceOnce(2);
}

void Server::stop() {
    stopping_.store(true);
    if (running_) {
        thread_.join();
        running_ = false;
    }
    if (host_) {
        enet_host_flush(host_);
        enet_host_destroy(host_);
        host_ = nullptr;
    }
}

int Server::intercept(ENetHost* host, ENetEvent*) {
    Server* self = t_servicing;
    if (!self) return 0;
    return self->query_->handle(host->socket, host->receivedAddress, host->receivedData, host->receivedDataLength,
                                self->queryInfoJson())
               ? 1
               : 0;
}

void Server::stallIfDue() {
    if (options_.stallMs == 0 || options_.stallEverySeconds == 0) return;
    const uint64_t now = steadyMs();
    const uint64_t every = uint64_t{options_.stallEverySeconds} * 1000;
    if (nextStallMs_ == 0) nextStallMs_ = now + every;
    if (now < nextStallMs_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.stallMs));
    nextStallMs_ += every;
}

void Server::serviceOnce(uint32_t timeoutMs) {
    stallIfDue();
    t_servicing = this;
    runCommands();
    {
        std::lock_guard lock(mutex_);
        forgetDeparted(steadyMs());
    }
    for (int read = 0; read < kReadsPerPass; ++read) {
        ENetEvent event;
        int r = enet_host_service(host_, &event, read == 0 ? timeoutMs : 0);
        while (r > 0) {
            {
                std::lock_guard lock(mutex_);
                handle(event);
            }
            changed_.notify_all();
            r = enet_host_check_events(host_, &event);
        }
        uint32_t condition = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(host_->socket, &condition, 0) != 0 || !(condition & ENET_SOCKET_WAIT_RECEIVE)) break;
    }
    {
        std::lock_guard lock(mutex_);
        handleHeld(steadyMs());
        for (auto& feature : features_) feature->tick(*this);
    }
    enet_host_flush(host_);
    t_servicing = nullptr;
}

void Server::handle(ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            onConnect(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            handleReceive(event.peer, event.channelID, event.packet);
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            onDisconnect(event.peer, event.data);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
    }
}

void Server::onConnect(ENetPeer* peer) {
    // A new connection from the address of a connected one: the old socket is gone.
    const Address address{peer->address.host, peer->address.port};
    if (auto it = addresses_.find(address); it != addresses_.end()) dropDeadConnection(it->second);
    const uint32_t id = nextClient_++;
    addresses_[address] = id;
    peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    // ENet narrows a peer's window when its round trips grow, down to one
    // datagram in flight; the rest waits in a queue that ENet walks on every
    // pass. On loopback the round trips grow only when this server is busy,
    // and the narrowed windows made it busier still. This side keeps the whole
    // window; the bots' side of the link is left as it is.
    peer->packetThrottleDeceleration = 0;
    peers_[id] = peer;
    ClientInfo& info = clients_[id];
    info.client = id;
    info.connected = true;
    ++totals_.connects;
    ++totals_.connected;
    record(makeEvent(Event::Kind::Connect, id, 0));
}

void Server::onDisconnect(ENetPeer* peer, uint32_t data) {
    const uint32_t id = clientOf(peer);
    peers_.erase(id);
    const auto address = addresses_.find({peer->address.host, peer->address.port});
    if (address != addresses_.end() && address->second == id) addresses_.erase(address);
    if (auto it = clients_.find(id); it != clients_.end()) {
        it->second.connected = false;
        for (auto& feature : features_) feature->onDisconnect(*this, it->second);
        departed_.push_back({steadyMs() + options_.reconnectSeconds * uint64_t{1000}, id});
    }
    ++totals_.disconnects;
    if (totals_.connected > 0) --totals_.connected;
    record(makeEvent(Event::Kind::Disconnect, id, data));
}

void Server::runCommands() {
    std::vector<std::function<void(ServerContext&)>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(commands_);
        for (auto& command : pending) command(*this);
    }
    if (!pending.empty()) enet_host_flush(host_);
}

void Server::forgetDeparted(uint64_t now) {
    while (!departed_.empty() && departed_.front().forgetMs <= now) {
        if (auto it = clients_.find(departed_.front().client); it != clients_.end()) {
            tokens_.erase(it->second.issuedToken);
            clients_.erase(it);
        }
        departed_.pop_front();
    }
}

void Server::record(Event event) {
    if (options_.record) events_.push_back(std::move(event));
}

void Server::handleReceive(ENetPeer* peer, uint8_t channel, const ENetPacket* packet) {
    const uint32_t id = clientOf(peer);
    const uint8_t* data = packet->data;
    const size_t length = packet->dataLength;
    ++totals_.messages;
    ClientInfo& info = clients_[id];
    ++info.messages;
    Event event = makeEvent(Event::Kind::Receive, id, 0);
    event.channel = channel;
    event.reliable = (packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
    event.bytes.assign(data, data + length);
    record(std::move(event));
    if (length == 0) return;
    if (options_.crashOn && data[0] == options_.crashOn->type && length == options_.crashOn->length) {
        std::fprintf(stderr, "kel_testserver: --crash-on %u:%zu: %s sent a message of type %u and %zu bytes; aborting\n",
                     static_cast<unsigned>(data[0]), length, who(info).c_str(), static_cast<unsigned>(data[0]), length);
        std::abort();
    }
    if (losesAnswer(data, length)) {
        ++totals_.answersLost;
        log(who(info) + " gets no answer to its " + msg::messageName(data[0]) + " (--lose-answers)");
        return;
    }
    if (options_.answerDelayMs > 0 || options_.answerDelayPerClientMs > 0) {
        const uint64_t delay = options_.answerDelayMs + uint64_t{options_.answerDelayPerClientMs} * clients_.size();
        held_.push_back({steadyMs() + delay, id, channel, {data, data + length}});
        return;
    }
    handleMessage(peer, channel, data, length);
}

// The requests whose answers the bots time (docs/figures.md): only these are
// lost, so that each lost one is one unanswered request in the bots' figures.
bool Server::losesAnswer(const uint8_t* data, size_t length) {
    if (options_.loseAnswers <= 0) return false;
    MessageReader in(data + 1, length - 1);
    bool timed = false;
    switch (data[0]) {
        case msg::Hello:
        case msg::DropItem:
        case msg::PickUpItem:
            timed = true;
            break;
        case msg::LobbyRequest: {
            const uint8_t kind = in.readU8();
            timed = kind == LobbyRequest::kCreate || kind == LobbyRequest::kJoin;
            break;
        }
        case msg::FileRequest:
            timed = in.readU32() > 0;
            break;
        default:
            break;
    }
    return timed && std::bernoulli_distribution(options_.loseAnswers)(faultRandom_);
}

void Server::handleHeld(uint64_t now) {
    while (!held_.empty() && held_.front().dueMs <= now) {
        const Held held = std::move(held_.front());
        held_.pop_front();
        // What a client sent goes with it when it leaves.
        ENetPeer* peer = peerOf(held.client);
        if (peer) handleMessage(peer, held.channel, held.bytes.data(), held.bytes.size());
    }
}

void Server::handleMessage(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t length) {
    ClientInfo& info = clients_[clientOf(peer)];
    const uint8_t type = data[0];
    MessageReader in(data + 1, length - 1);
    if (type == msg::PlayerState) {
        ++info.playerStates;
        ++totals_.playerStates;
    } else if (type == msg::Hello) {
        ++totals_.hellos;
        onHello(info, peer, in);
    } else if (type == msg::IdentitySignature) {
        onSignature(info, in);
    }
    for (auto& feature : features_) {
        MessageReader copy(data + 1, length - 1);
        feature->onMessage(*this, info, type, copy, channel);
    }
}

void Server::onHello(ClientInfo& info, ENetPeer* peer, MessageReader& in) {
    const auto hello = readMessage<Hello>(in);
    info.name = hello.playerName;
    info.identityKeyHex = hello.identityKey;
    info.offeredToken = hello.resumeToken;
    if (!options_.welcome) return;

    const uint64_t offered = hello.resumeToken;
    // A connection welcomed before, and a player coming back, hold a slot already.
    const bool holdsSlot = info.playerId != 0xFFFF || (offered != 0 && tokens_.contains(offered));
    if (!holdsSlot && slotsHeld() >= options_.slots) {
        const std::string reason = "server full (" + std::to_string(options_.slots) + " slots)";
        const Writer r = encode(Rejected{.code = Options::kServerFullCode, .reason = reason});
        sendBytes(peer, r.bytes().data(), r.bytes().size(), 0, true);
        enet_peer_disconnect_later(peer, 0);
        log(who(info) + " refused: " + reason);
        return;
    }
    Welcome welcome;
    Welcome::FlagsGroup flags{.flags = options_.welcomeFlags, .extraFloat = 1.0f, .extraByte = 0};
    if (auto it = tokens_.find(offered); offered != 0 && it != tokens_.end()) {
        info.playerId = it->second.playerId;
        info.resumed = true;
        const uint32_t old = it->second.client;
        tokens_.erase(it);
        flags.flags |= Welcome::kResumedFlag;
        // The old connection is lost, or it would not be resumed.
        if (old != info.client) dropDeadConnection(old);
    } else {
        info.playerId = nextPlayerId_++;
    }
    welcome.playerId = info.playerId;
    welcome.slots = options_.slots;
    welcome.serverName = options_.serverName;
    welcome.serverText = options_.serverText;
    welcome.flagsGroup = flags;
    if (options_.welcomeToken) {
        // A second Hello on one connection gets a new token in place of the first.
        tokens_.erase(info.issuedToken);
        static std::mt19937_64 random{std::random_device{}()};
        uint64_t token = 0;
        while (token == 0 || tokens_.contains(token)) token = random();
        tokens_[token] = Slot{info.playerId, info.client};
        info.issuedToken = token;
        welcome.tokenGroup = Welcome::TokenGroup{.token = token, .reconnectSeconds = options_.reconnectSeconds};
    }
    const Writer w = encode(welcome);
    sendBytes(peer, w.bytes().data(), w.bytes().size(), 0, true);
    if (options_.logWelcomes) {
        char ip[64] = "?";
        enet_address_get_host_ip(&peer->address, ip, sizeof ip);
        log(who(info) + (info.resumed ? " welcomed back" : " welcomed") + ": player " + std::to_string(info.playerId) +
            " from " + ip + ":" + std::to_string(peer->address.port));
    }
    if (options_.challengeOnWelcome) {
        info.lastChallenge = "welcome-" + std::to_string(info.client);
        const Writer c = encode(IdentityChallenge{info.lastChallenge});
        sendBytes(peer, c.bytes().data(), c.bytes().size(), 0, true);
    }
    for (auto& feature : features_) feature->onWelcomed(*this, info);
}

// The players welcomed and connected, and those lost within their resume window.
size_t Server::slotsHeld() const {
    size_t held = 0;
    for (const auto& [id, client] : clients_) {
        if (client.playerId != 0xFFFF && (client.connected || tokens_.contains(client.issuedToken))) ++held;
    }
    return held;
}

// A connection known to be lost would hold its queues and go on resending to
// its address until ENet gives up on it, seconds later; by then a new socket
// may own that address and take the resent commands for its own.
void Server::dropDeadConnection(uint32_t client) {
    ENetPeer* peer = peerOf(client);
    if (!peer) return;
    onDisconnect(peer, 0);
    enet_peer_reset(peer);
}

void Server::onSignature(ClientInfo& info, MessageReader& in) {
    const auto answer = readMessage<IdentitySignature>(in);
    uint8_t signature[64];
    uint8_t key[32];
    // A bot signs a challenge it cannot read (over 64 bytes) as the empty text.
    const std::string challenge = info.lastChallenge.size() <= IdentityChallenge::kMax ? info.lastChallenge : "";
    const std::string text = identitySignedText(challenge, info.name);
    const bool valid = in.ok() && decodeHex(answer.signatureHex, signature, 64) &&
                       decodeHex(info.identityKeyHex, key, 32) &&
                       eddsaCheck(signature, key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    info.signatureVerdicts.push_back(valid);
    ++(valid ? totals_.signaturesValid : totals_.signaturesInvalid);
}

ENetPacket* Server::packetOf(const uint8_t* data, size_t length, bool reliable) {
    uint32_t flags = reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    // ENet's range coder crashes on a packet without a data pointer, which is
    // what an empty packet gets unless it brings its own.
    static const uint8_t kNoBytes[1] = {0};
    if (length == 0) {
        data = kNoBytes;
        flags |= ENET_PACKET_FLAG_NO_ALLOCATE;
    }
    return enet_packet_create(data, length, flags);
}

void Server::sendBytes(ENetPeer* peer, const uint8_t* data, size_t length, uint8_t channel, bool reliable) {
    ENetPacket* packet = packetOf(data, length, reliable);
    if (packet && enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
}

ENetPeer* Server::peerOf(uint32_t id) const {
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second;
}

void Server::sendTo(uint32_t id, const Writer& message, uint8_t channel, bool reliable) {
    if (ENetPeer* peer = peerOf(id)) sendBytes(peer, message.bytes().data(), message.bytes().size(), channel, reliable);
}

void Server::broadcast(const Writer& message, uint8_t channel, bool reliable) {
    // One packet that every peer's queue refers to, not a copy for each.
    ENetPacket* packet = packetOf(message.bytes().data(), message.bytes().size(), reliable);
    if (packet) enet_host_broadcast(host_, channel, packet);
}

void Server::log(const std::string& line) {
    // Lines carry client text (names, chat, story keys): none of it may end a
    // line or reach a terminal as a control, nor make one line kilobytes long.
    std::string printable;
    if (line.size() <= limits::kLogLineBytes) {
        appendPrintable(printable, line);
    } else {
        appendPrintable(printable, std::string_view(line).substr(0, limits::kLogLineBytes));
        printable += "... (" + std::to_string(line.size()) + " bytes)";
    }
    if (options_.log) options_.log(printable);
    if (options_.record) logLines_.push_back(std::move(printable));
}

ClientInfo* Server::client(uint32_t id) {
    auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : &it->second;
}

uint32_t Server::roundTripMs(uint32_t id) const {
    const ENetPeer* peer = peerOf(id);
    return peer ? peer->roundTripTime : UINT32_MAX;
}

size_t Server::unacknowledgedBytes(uint32_t id) const {
    const ENetPeer* peer = peerOf(id);
    return peer ? peer->reliableDataInTransit + waitingBytes(id) : 0;
}

size_t Server::waitingBytes(uint32_t id) const {
    ENetPeer* peer = peerOf(id);
    if (!peer) return 0;
    size_t bytes = 0;
    for (ENetListIterator it = enet_list_begin(&peer->outgoingCommands); it != enet_list_end(&peer->outgoingCommands);
         it = enet_list_next(it)) {
        bytes += reinterpret_cast<const ENetOutgoingCommand*>(it)->fragmentLength;
    }
    return bytes;
}

void Server::post(std::function<void(ServerContext&)> f) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(f));
}

void Server::inspect(const std::function<void()>& f) const {
    std::lock_guard lock(mutex_);
    f();
}

void Server::send(uint32_t id, std::vector<uint8_t> bytes, uint8_t channel, bool reliable) {
    post([this, id, bytes = std::move(bytes), channel, reliable](ServerContext&) {
        if (ENetPeer* peer = peerOf(id)) sendBytes(peer, bytes.data(), bytes.size(), channel, reliable);
    });
}

void Server::sendChallenge(uint32_t id, const std::string& challenge) {
    // Written by hand: a test may send a challenge over the 64 bytes a bot reads.
    Writer w(msg::IdentityChallenge);
    w.writeU16(static_cast<uint16_t>(challenge.size()));
    w.writeRaw(challenge.data(), challenge.size());
    post([this, id, challenge, bytes = std::vector<uint8_t>(w.bytes().begin(), w.bytes().end())](ServerContext&) {
        if (ClientInfo* info = client(id)) info->lastChallenge = challenge;
        if (ENetPeer* peer = peerOf(id)) sendBytes(peer, bytes.data(), bytes.size(), 0, true);
    });
}

void Server::disconnect(uint32_t id, uint32_t data) {
    post([this, id, data](ServerContext&) {
        if (ENetPeer* peer = peerOf(id)) enet_peer_disconnect(peer, data);
    });
}

std::vector<Event> Server::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<ClientInfo> Server::clients() const {
    std::lock_guard lock(mutex_);
    std::vector<ClientInfo> out;
    for (const auto& [id, info] : clients_) out.push_back(info);
    return out;
}

std::optional<ClientInfo> Server::clientNamed(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::optional<ClientInfo> found;
    // The newest connection under that name (a reconnected bot has two).
    for (const auto& [id, info] : clients_) {
        if (info.name == name) found = info;
    }
    return found;
}

std::vector<std::string> Server::logLines() const {
    std::lock_guard lock(mutex_);
    return logLines_;
}

bool Server::waitFor(const std::function<bool(const Server&)>& pred, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The condition is checked without the lock, so a change can slip in before
        // the wait: short waits keep that from costing more than a moment.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

std::string Server::queryInfoJson() const {
    std::lock_guard lock(mutex_);
    return "{\"name\":\"" + options_.serverName + "\",\"players\":" + std::to_string(totals_.connected) +
           ",\"slots\":" + std::to_string(options_.slots) +
           ",\"coop\":" + ((options_.welcomeFlags & 0x04) ? "true" : "false") + ",\"version\":\"" + kVersion + "\"}";
}

Server::Totals Server::totals() const {
    std::lock_guard lock(mutex_);
    return totals_;
}

}  // namespace kel::testserver
