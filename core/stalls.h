#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bot_record.h"
#include "core/figures.h"

namespace kel {

// --stall-ms: how long a waiting bot hears nothing before it counts a stall.
inline constexpr uint32_t kDefaultStallMs = 250;

// A stall of the fleet: the bots whose stalls overlapped in time, from the
// moment the first of them fell silent to the moment the last heard the
// server again. Times are nowMs() readings (the report's timeline counts them
// from the start of the run).
struct StallEpisode {
    uint64_t startMs = 0;    // the earliest silence of its bots began
    uint64_t endMs = 0;      // its last bot heard the server again, or that bot's link ended
    uint64_t longestMs = 0;  // the longest silence one of its bots saw
    uint64_t bots = 0;       // the bots that saw it
};

// A bot waits while the server owes it something: the acknowledgement of a
// reliable send that ENet holds (its pings among them), or the answer to a
// request (core/answers.h). A waiting bot that hears nothing at all from the
// server (no datagram of any kind) for --stall-ms plus its link's round trip
// sees a stall, which lasts until it hears the server again or its link ends.
// Its silence counts from when it last heard the server or began to wait,
// whichever came later: a bot that is owed nothing may hear nothing without
// harm. An answer may rightly take long, and a live server that works on it
// says nothing meanwhile but the acknowledgements of ENet's pings; so a bot
// owed only answers is allowed the longest a live server leaves between
// those on top (answerSlackMs: the bot pings within a second). A bot is
// stalled from the pass that notices it; stalls of different bots that
// overlap are one episode, counted (Figures::stalls) when it begins and
// measured (Figures::stallMs, stallBots) when it ends.
//
// The loop reads the clock once a pass and learns which sockets are
// readable once a pass, so a silence is measured to a pass (5 ms). The
// check a pass reads only the bot's own record; ENet's peer, which lies
// apart, is looked at right after ENet sent for the bot and walked it anyway.
class Stalls {
public:
    Stalls() = default;
    Stalls(uint32_t stallMs, uint32_t answerSlackMs) : stallMs_(stallMs), answerSlackMs_(answerSlackMs) {}

    // Once a pass for each bot with a link; heard: its socket had something to read.
    // A bot on a shaped network counts its stalls there too.
    void watch(Figures& figures, Link& link, bool heard, uint64_t now, NetworkFigures* network = nullptr) {
        if (heard) {
            if (link.stalled) end(figures, link, now);
            link.lastHeardMs = now;
        } else if (!link.stalled && (overdue(link, link.waitingSinceMs, 0, now) ||
                                     overdue(link, link.answerOwedSinceMs, answerSlackMs_, now))) {
            begin(figures, link, now);
            if (network) ++network->stalls;
        }
    }
    // Right after ENet sent what a connected bot queued: whether the server
    // owes it something now, and the link's round trip.
    static void lookAtPeer(BotRecord& bot, uint64_t now);
    // acks: ENet holds a send the server has not acknowledged; answers: a request waits for its answer.
    static void noteWaiting(Link& link, bool acks, bool answers, uint32_t rttMs, uint64_t now) {
        if (link.stalled) return;  // a stall lasts until the bot hears the server
        link.rttMs = rttMs;
        const auto since = [now](uint64_t& sinceMs, bool owed) {
            if (!owed) {
                sinceMs = 0;
            } else if (sinceMs == 0) {
                sinceMs = now;
            }
        };
        since(link.waitingSinceMs, acks);
        since(link.answerOwedSinceMs, answers);
    }
    // The link ends (dropped, lost, or the run is over): a stall it saw ends with it.
    void linkEnds(Figures& figures, Link& link, uint64_t now) {
        if (link.stalled) end(figures, link, now);
    }

    uint64_t stalledNow() const { return stalled_; }
    // The most bots stalled at once since the last call: a stall shorter than
    // the time between two calls still shows.
    uint64_t takeMostStalled() { return std::exchange(mostStalled_, stalled_); }
    // The episodes that ended since the last call, oldest first.
    std::vector<StallEpisode> takeEnded();

private:
    bool overdue(const Link& link, uint64_t owedSinceMs, uint32_t slackMs, uint64_t now) const {
        return owedSinceMs != 0 && now - std::max(link.lastHeardMs, owedSinceMs) >= uint64_t{stallMs_} + slackMs + link.rttMs;
    }
    // Since when the stalled bot's server has been silent and owed it something.
    static uint64_t silentSince(const Link& link) {
        const uint64_t owed = link.answerOwedSinceMs == 0 ? link.waitingSinceMs
                              : link.waitingSinceMs == 0  ? link.answerOwedSinceMs
                                                          : std::min(link.waitingSinceMs, link.answerOwedSinceMs);
        return std::max(link.lastHeardMs, owed);
    }
    void begin(Figures& figures, Link& link, uint64_t now);
    void end(Figures& figures, Link& link, uint64_t now);

    uint32_t stallMs_ = kDefaultStallMs;
    uint32_t answerSlackMs_ = 0;
    uint64_t stalled_ = 0;      // bots stalled now
    uint64_t mostStalled_ = 0;  // the most at once since takeMostStalled()
    uint32_t episode_ = 0;      // the number of the current or last episode, from 1
    StallEpisode open_;         // the current episode, while a bot is stalled
    std::vector<StallEpisode> ended_;
};

}  // namespace kel
