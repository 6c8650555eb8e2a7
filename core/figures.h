#pragma once
#include <array>
#include <cstdint>

#include "core/link_phase.h"
#include "core/histogram.h"
#include "platform/net_tally.h"

namespace kel {

struct BotRecord;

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
    // Milliseconds from a bot's start to its first connect, Welcome and entry
    // into the world; from a reconnection to the Welcome that follows it.
    Histogram connectMs, welcomeMs, inWorldMs, reconnectMs;
    Histogram rttMs;            // ENet's round-trip time, sampled once a second per bot
    Histogram stateIntervalMs;  // between two PlayerStates of one link
    NetTally net;               // what the shaped links (--net) did to the datagrams

    void sent(uint8_t type, size_t bytes) {
        ++sentMessages[type];
        sentBytes[type] += bytes;
    }
    void received(const uint8_t* packet, size_t length);
    // A bot's link went from `before` to the phase it is in now.
    void linkChanged(const BotRecord& bot, LinkPhase before, uint64_t now);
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
};
struct NamedHistogram {
    const char* key;
    Histogram Figures::*field;
};
inline constexpr NamedHistogram kHistograms[] = {
    {"connectMs", &Figures::connectMs}, {"welcomeMs", &Figures::welcomeMs},
    {"inWorldMs", &Figures::inWorldMs}, {"reconnectMs", &Figures::reconnectMs},
    {"rttMs", &Figures::rttMs},         {"stateIntervalMs", &Figures::stateIntervalMs},
};

// Messages or bytes of all types together.
uint64_t total(const std::array<uint64_t, 256>& byType);

}  // namespace kel
