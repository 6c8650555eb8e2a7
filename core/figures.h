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
// happen, a counter or a histogram slot at a time; the reports read it.
struct Figures {
    // By message type: messages and bytes the bots sent and received.
    std::array<uint64_t, 256> sentMessages{};
    std::array<uint64_t, 256> sentBytes{};
    std::array<uint64_t, 256> receivedMessages{};
    std::array<uint64_t, 256> receivedBytes{};
    std::array<uint64_t, 256> rejectedByCode{};  // Rejected messages, by their code
    uint64_t connectFailures = 0;    // links ENet gave up connecting
    uint64_t serverDisconnects = 0;  // links the server ended
    uint64_t linkDrops = 0;          // links dropped on purpose (--drop-link)
    uint64_t reconnects = 0;         // links opened again after a drop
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
    // Adds another run's figures (another process, another shard).
    void merge(const Figures& other);
};

// Every counter and histogram of Figures under its name in a figures file.
// Merging, the file and the comparison of runs go through these lists, so a
// new figure is a field and one line here.
struct NamedCounter {
    const char* key;
    uint64_t Figures::*field;
};
inline constexpr NamedCounter kCounters[] = {
    {"connectFailures", &Figures::connectFailures},
    {"serverDisconnects", &Figures::serverDisconnects},
    {"linkDrops", &Figures::linkDrops},
    {"reconnects", &Figures::reconnects},
    {"sendsLost", &Figures::sendsLost},
    {"timeouts", &Figures::timeouts},
    {"stalls", &Figures::stalls},
    {"packetsLost", &Figures::packetsLost},
    {"chaosLinksEnded", &Figures::chaosLinksEnded},
    {"left", &Figures::left},
    {"droppedArrivals", &Figures::droppedArrivals},
};
struct NamedHistogram {
    const char* key;
    Histogram Figures::*field;
};
inline constexpr NamedHistogram kHistograms[] = {
    {"connectMs", &Figures::connectMs}, {"welcomeMs", &Figures::welcomeMs},
    {"inWorldMs", &Figures::inWorldMs}, {"reconnectMs", &Figures::reconnectMs},
    {"rttMs", &Figures::rttMs},         {"stateIntervalMs", &Figures::stateIntervalMs},
    {"latenessMs", &Figures::latenessMs}, {"passUs", &Figures::passUs},
    {"serverCpuBasisPoints", &Figures::serverCpuBasisPoints}, {"serverRssBytes", &Figures::serverRssBytes},
    {"serverThreads", &Figures::serverThreads}, {"serverOpenFiles", &Figures::serverOpenFiles},
    {"serverSocketDrops", &Figures::serverSocketDrops},
    {"rttVarianceMs", &Figures::rttVarianceMs}, {"lossBasisPoints", &Figures::lossBasisPoints},
    {"throttleBasisPoints", &Figures::throttleBasisPoints}, {"stallMs", &Figures::stallMs},
    {"stallBots", &Figures::stallBots},
};
struct NamedLineFit {
    const char* key;
    LineFit Figures::*field;
};
inline constexpr NamedLineFit kLineFits[] = {
    {"serverRss", &Figures::serverRssFit},
};
// Those kept for each kind of request, named once a kind: `unanswered.take`.
template <typename T>
struct NamedPerRequest {
    const char* key;
    PerRequest<T> Figures::*field;
};
inline constexpr NamedPerRequest<uint64_t> kCountersPerRequest[] = {
    {"unanswered", &Figures::unanswered},
    {"stillWaiting", &Figures::stillWaiting},
};
inline constexpr NamedPerRequest<Histogram> kHistogramsPerRequest[] = {
    {"answerMs", &Figures::answerMs},
};

// Those kept for each kind of fault: `chaosSent.truncated`.
struct NamedPerFault {
    const char* key;
    PerFault<uint64_t> Figures::*field;
};
inline constexpr NamedPerFault kCountersPerFault[] = {
    {"chaosSent", &Figures::chaosSent},
};

// One figure of those lists: a field of its own, or one kind's share of a
// field kept per kind of request or of fault.
template <typename T>
struct FigureField {
    constexpr FigureField(T Figures::*own) : field(own) {}
    constexpr FigureField(PerRequest<T> Figures::*perKind, size_t kind) : perRequest(perKind), request(kind) {}
    constexpr FigureField(PerFault<T> Figures::*perKind, size_t kind) : perFault(perKind), request(kind) {}

    T Figures::*field = nullptr;
    PerRequest<T> Figures::*perRequest = nullptr;
    PerFault<T> Figures::*perFault = nullptr;
    size_t request = 0;  // the kind of request, or of fault

    T& of(Figures& f) const { return field ? f.*field : perRequest ? (f.*perRequest)[request] : (f.*perFault)[request]; }
    const T& of(const Figures& f) const {
        return field ? f.*field : perRequest ? (f.*perRequest)[request] : (f.*perFault)[request];
    }
};
template <typename T>
struct Figure {
    std::string key;
    FigureField<T> field;
};
// Every counter and every histogram of the lists above, in their order.
const std::vector<Figure<uint64_t>>& everyCounter();
const std::vector<Figure<Histogram>>& everyHistogram();

// What the shaped links did, over every network.
NetTally netTotal(const Figures& figures);

// The answers the server gives by itself, of every kind together; the
// party's (kAnsweredForTheParty) wait for the other members and would hide them.
Histogram serverAnswers(const PerRequest<Histogram>& answers);

// Messages or bytes of all types together.
uint64_t total(const std::array<uint64_t, 256>& byType);

}  // namespace kel
