#include "core/figures.h"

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
                if (before.phase == LinkPhase::Connected) ++endedBeforeWelcome;
                if (bot.chaotic()) ++chaosLinksEnded;
            }
            break;
        }
    }
}

uint64_t total(const std::array<uint64_t, 256>& byType) {
    return std::accumulate(byType.begin(), byType.end(), uint64_t{0});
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

}  // namespace kel
