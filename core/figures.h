#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/chaos_fault.h"
#include "core/histogram.h"
#include "core/line_fit.h"
#include "core/link_phase.h"
#include "core/request_kind.h"
#include "platform/net_tally.h"

namespace kel {

struct BotRecord;
struct Link;

// What the bots on one network had (a --net preset or settings as written, or
// "none" beside shaped ones): what their links did to the datagrams, and the
// round trips and answers they saw. Counted beside the fleet's own figures,
// where the same events happen.
// The most networks a run's bots have (--net, --net-mix, the personas'),
// which a figures file then holds: each keeps its histograms in memory.
inline constexpr size_t kMaxNetworks = 64;

struct NetworkFigures {
    std::string name;
    uint64_t bots = 0;
    NetTally tally;
    Histogram rttMs;
    Histogram lossBasisPoints;  // ENet's packet loss, sampled as the fleet's
    uint64_t stalls = 0;        // times one of these bots began a stall
    PerRequest<Histogram> answerMs;

    void merge(const NetworkFigures& other);
};

// What a run counts for the whole fleet. The loop updates it where the events
// happen, a counter or a histogram slot at a time; the reports read it
// through the registry of figures (stats/figure_table.h), which names each field.
struct Figures {
    // By message type: messages and bytes the bots sent and received.
    std::array<uint64_t, 256> sentMessages{};
    std::array<uint64_t, 256> sentBytes{};
    std::array<uint64_t, 256> receivedMessages{};
    std::array<uint64_t, 256> receivedBytes{};
    std::array<uint64_t, 256> rejectedByCode{};  // Rejected messages, by their code
    uint64_t connectFailures = 0;     // links ENet gave up connecting
    uint64_t serverDisconnects = 0;   // links the server ended
    uint64_t endedBeforeWelcome = 0;  // links ended or timed out after connecting, before a Welcome
    uint64_t linkDrops = 0;           // links dropped on purpose (--drop-link)
    uint64_t reconnects = 0;          // links opened again after a drop
    // Link health and stalls: ENet's view of the links, and the server's silences.
    uint64_t timeouts = 0;     // links ENet gave up on: the server had fallen silent
    uint64_t stalls = 0;       // stall episodes of the fleet (core/stalls.h)
    uint64_t packetsLost = 0;  // reliable datagrams ENet had to send again, over all links
    uint64_t chaosLinksEnded = 0;    // links of chaos bots the server ended or let time out
    PerFault<uint64_t> chaosSent{};  // malformed messages the chaos bots handed to their links, by kind
    uint64_t left = 0;               // bots that said goodbye because the run's shape let them go
    uint64_t droppedArrivals = 0;    // arrivals not started: the run held its most bots already
    // Milliseconds from a bot's start to its first connect, Welcome and entry
    // into the world; from a reconnection to the Welcome that follows it.
    Histogram connectMs, welcomeMs, inWorldMs, reconnectMs;
    Histogram rttMs;            // ENet's round-trip time, sampled once a second per bot
    Histogram stateIntervalMs;  // between two PlayerStates of one link
    // Sampled with the round trip (core/link_health.h). Shares are kept in
    // hundredths of a per cent (basis points): 10000 is the whole.
    Histogram rttVarianceMs;      // ENet's variance of the round trip
    Histogram lossBasisPoints;    // ENet's packet loss of the link
    Histogram throttleBasisPoints;  // ENet's packet throttle: the share of its window it sends
    // One value per stall episode (core/stalls.h).
    Histogram stallMs;    // the longest silence a bot saw in it
    Histogram stallBots;  // the bots that saw it
    // The answers to the bots' requests, by kind (core/answers.h): from the
    // pass that sent a request to the pass that dispatched its answer. A
    // request that its link or the run outlived is unanswered when it was
    // sent more than 5 s before that end, else still waiting.
    PerRequest<Histogram> answerMs;
    PerRequest<uint64_t> unanswered{};
    PerRequest<uint64_t> stillWaiting{};
    // kel_bot's own schedule: from when a PlayerState was due (50 ms after
    // the link's last one) to the pass that sent it; the work of each pass
    // of the loop, in microseconds.
    Histogram latenessMs;
    Histogram passUs;
    // The server's process (--server-pid), sampled once a second: its CPU
    // share in hundredths of a per cent (10000 is one core), resident bytes,
    // threads and open files, and the datagrams the kernel dropped at its
    // port in that second (its socket's receive buffer was full); and a line
    // through the resident bytes over the run's seconds.
    Histogram serverCpuBasisPoints, serverRssBytes, serverThreads, serverOpenFiles, serverSocketDrops;
    LineFit serverRssFit;
    // Datagrams the kernel did not take (a full socket buffer, a refused
    // batched send): lost, as on the network.
    uint64_t sendsLost = 0;
    // By network, when a bot's link is shaped (--net, --net-mix); else empty.
    std::vector<NetworkFigures> networks;

    void sent(uint8_t type, size_t bytes) {
        ++sentMessages[type];
        sentBytes[type] += bytes;
    }
    void received(const uint8_t* packet, size_t length);
    // A bot's link went from `before` (as it was) to the phase it is in now.
    void linkChanged(const BotRecord& bot, const Link& before, uint64_t now);
};

// What the shaped links did, over every network.
NetTally netTotal(const Figures& figures);

// The answers the server gives by itself, of every kind together; the
// party's (kAnsweredForTheParty) wait for the other members and would hide them.
Histogram serverAnswers(const PerRequest<Histogram>& answers);

// Messages or bytes of all types together.
uint64_t total(const std::array<uint64_t, 256>& byType);

}  // namespace kel
