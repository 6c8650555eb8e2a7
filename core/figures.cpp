#include "core/figures.h"

#include <algorithm>
#include <numeric>

#include "core/bot_record.h"
#include "core/link.h"
#include "protocol/catalogue.h"

namespace kel {

void Figures::received(const uint8_t* packet, size_t length) {
    if (length == 0) return;
    ++receivedMessages[packet[0]];
    receivedBytes[packet[0]] += length;
    if (packet[0] == msg::Rejected && length >= 2) ++rejectedByCode[packet[1]];
}

void Figures::linkChanged(const BotRecord& bot, const Link& before, uint64_t now) {
    // The first link's times count from the bot's start, a later one's from its reconnection.
    const bool firstLink = bot.reconnect.reconnectAtMs == 0;
    const uint64_t since = now - bot.link.openedMs;
    switch (bot.link.phase) {
        case LinkPhase::Connected:
            if (firstLink) connectMs.add(since);
            break;
        case LinkPhase::Welcomed:
            (firstLink ? welcomeMs : reconnectMs).add(since);
            break;
        case LinkPhase::InWorld:
            if (firstLink) inWorldMs.add(since);
            break;
        case LinkPhase::Dropped:
            ++linkDrops;
            break;
        case LinkPhase::Connecting:
            if (before.phase == LinkPhase::Dropped) ++reconnects;
            break;
        case LinkPhase::Finished: {
            if (bot.leftRun) {
                ++left;
                break;
            }
            // A link that never came up (a first connection, or a reconnection
            // that could not even open) failed to connect; a live one was
            // ended by the server or by ENet's timeout.
            const bool wasUp = before.phase == LinkPhase::Connected || before.phase == LinkPhase::Welcomed ||
                               before.phase == LinkPhase::InWorld;
            if (!wasUp) {
                ++connectFailures;
            } else {
                ++(endedByTimeout(before, now) ? timeouts : serverDisconnects);
                if (bot.chaotic()) ++chaosLinksEnded;
            }
            break;
        }
    }
}

uint64_t total(const std::array<uint64_t, 256>& byType) {
    return std::accumulate(byType.begin(), byType.end(), uint64_t{0});
}

void Figures::merge(const Figures& other) {
    for (size_t t = 0; t < 256; ++t) {
        sentMessages[t] += other.sentMessages[t];
        sentBytes[t] += other.sentBytes[t];
        receivedMessages[t] += other.receivedMessages[t];
        receivedBytes[t] += other.receivedBytes[t];
        rejectedByCode[t] += other.rejectedByCode[t];
    }
    for (const Figure<uint64_t>& c : everyCounter()) c.field.of(*this) += c.field.of(other);
    for (const Figure<Histogram>& h : everyHistogram()) h.field.of(*this).merge(h.field.of(other));
    for (const NamedLineFit& l : kLineFits) (this->*l.field).merge(other.*l.field);
    for (const NetworkFigures& n : other.networks) {
        const auto same = std::find_if(networks.begin(), networks.end(), [&](const auto& m) { return m.name == n.name; });
        if (same == networks.end()) networks.push_back(n);
        else same->merge(n);
    }
}

void NetworkFigures::merge(const NetworkFigures& other) {
    bots += other.bots;
    tally.merge(other.tally);
    rttMs.merge(other.rttMs);
    lossBasisPoints.merge(other.lossBasisPoints);
    stalls += other.stalls;
    for (size_t r = 0; r < kRequestKinds; ++r) answerMs[r].merge(other.answerMs[r]);
}

Histogram serverAnswers(const PerRequest<Histogram>& answers) {
    Histogram all;
    for (size_t r = 0; r < kRequestKinds; ++r) {
        if (!kAnsweredForTheParty[r]) all.merge(answers[r]);
    }
    return all;
}

NetTally netTotal(const Figures& figures) {
    NetTally all;
    for (const NetworkFigures& n : figures.networks) all.merge(n.tally);
    return all;
}

namespace {

template <typename T, size_t N, size_t M>
std::vector<Figure<T>> listOf(const auto (&own)[N], const NamedPerRequest<T> (&perRequest)[M]) {
    std::vector<Figure<T>> list;
    for (const auto& f : own) list.push_back({f.key, f.field});
    for (const NamedPerRequest<T>& f : perRequest) {
        for (size_t r = 0; r < kRequestKinds; ++r) {
            list.push_back({std::string(f.key) + "." + kRequestNames[r], {f.field, r}});
        }
    }
    return list;
}

}  // namespace

const std::vector<Figure<uint64_t>>& everyCounter() {
    static const std::vector<Figure<uint64_t>> list = [] {
        std::vector<Figure<uint64_t>> counters = listOf(kCounters, kCountersPerRequest);
        for (const NamedPerFault& f : kCountersPerFault) {
            for (size_t k = 0; k < kFaultKinds; ++k) {
                counters.push_back({std::string(f.key) + "." + kFaultNames[k], {f.field, k}});
            }
        }
        return counters;
    }();
    return list;
}

const std::vector<Figure<Histogram>>& everyHistogram() {
    static const std::vector<Figure<Histogram>> list = listOf(kHistograms, kHistogramsPerRequest);
    return list;
}

}  // namespace kel
