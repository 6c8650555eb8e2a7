#pragma once
#include "core/bot_record.h"
#include "core/run_context.h"

#include <cstddef>

namespace kel {

// The largest packet a bot's host sends or accepts. The largest message the
// bot reads whole is a FileManifest of 5,000 entries (1,390,005 bytes); this
// leaves room above it, and bounds what a server can make each bot hold while
// a packet is reassembled (ENet's default would be 32 MiB per bot).
inline constexpr size_t kMaxPacketSize = 2 * 1024 * 1024;
// The most received data ENet holds for one bot before the bot has taken it.
inline constexpr size_t kMaxWaitingData = 2 * kMaxPacketSize;

// One range coder for the hosts of all bots. Its context is only scratch
// space while one packet is coded, and all bots run on one thread, so a
// fleet needs one instead of one per host (64 KiB each).
class SharedRangeCoder {
public:
    SharedRangeCoder();
    ~SharedRangeCoder();
    SharedRangeCoder(const SharedRangeCoder&) = delete;
    SharedRangeCoder& operator=(const SharedRangeCoder&) = delete;
    // Switches the host's compression on with this coder.
    bool attach(_ENetHost* host) const;

private:
    void* context_;
};

// Every change of a link's phase goes through here, so that the run's figures
// see each one. A link that opens, drops or ends starts from a fresh Link,
// and the requests the old one waited for are settled (core/answers.h).
void setPhase(RunContext& run, BotRecord& bot, LinkPhase phase, uint64_t now);

// ENet ends a link by its timeout only when its oldest unacknowledged send
// has waited at least the peer's timeout minimum (5 s) without an
// acknowledgement, and a server that has stopped sends nothing. A server
// that ends a link sends its disconnect in a datagram, which the bot hears
// in the pass that handles the disconnect. So a live link that ends after
// hearing nothing for half that minimum timed out; any other was ended by
// the server.
inline constexpr uint64_t kTimeoutSilenceMs = 2500;
inline bool endedByTimeout(const Link& link, uint64_t now) { return now - link.lastHeardMs >= kTimeoutSilenceMs; }

// Creates the bot's own ENet host (no bound address, 1 peer, 3 channels, no
// bandwidth limits, range coder on: run.rangeCoder's, or one of its own if
// that one could not be made) and
// starts the connection to the server.
// On failure it prints one line naming the bot and the cause, and the bot is finished.
bool openLink(RunContext& run, BotRecord& bot, uint64_t now);

// Destroys the bot's host and its socket, with what the socket layer still
// held for it.
void closeHost(RunContext& run, BotRecord& bot);

// Forgets the link without a word to the server, which sees the bot fall silent.
void dropLink(RunContext& run, BotRecord& bot, uint64_t now);

// While a reliable message waits for the server's acknowledgement, how long
// the server has acknowledged nothing, in ms; 0 when none waits. A live
// server acknowledges within a round trip, and ENet pings it twice a second.
uint64_t unacknowledgedForMs(const BotRecord& bot);

// The bot says goodbye and is finished; its host stays until shutdown.
void leaveServer(RunContext& run, BotRecord& bot, uint64_t now);
// The bot says goodbye as every bot does at the run's end, and is finished:
// the run's shape let it go. Its host stays until the goodbye is out.
void leaveRun(RunContext& run, BotRecord& bot, uint64_t now);

// The server ended the link, or ENet gave up on it or on connecting: the bot is finished.
void onDisconnect(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
