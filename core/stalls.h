#pragma once
#include <algorithm>
#include <cstdint>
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

// A bot waits while the server owes it something: ENet holds a reliable send
// (its pings among them) that the server has not acknowledged. A waiting bot
// that hears nothing at all from the server (no datagram of any kind) for
// --stall-ms plus its link's round trip sees a stall, which lasts until it
// hears the server again or its link ends. Its silence counts from when it
// last heard the server or began to wait, whichever came later: a bot that
// is owed nothing may hear nothing without harm. A bot is stalled from the
// pass that notices it; stalls of different bots that overlap are one
// episode, counted (Figures::stalls) when it begins and measured
// (Figures::stallMs, stallBots) when it ends.
//
// The loop reads the clock once a pass and learns which sockets are
// readable once a pass, so a silence is measured to a pass (5 ms). The
// check a pass reads only the bot's own record; ENet's peer, which lies
// apart, is looked at right after ENet sent for the bot and walked it anyway.
class Stalls {
public:
    Stalls() = default;
    explicit Stalls(uint32_t stallMs) : stallMs_(stallMs) {}

    // Once a pass for each bot with a link; heard: its socket had something to read.
    void watch(Figures& figures, Link& link, bool heard, uint64_t now) {
        if (heard) {
            if (link.stalled) end(figures, link, now);
            link.lastHeardMs = now;
        } else if (link.waitingSinceMs != 0 && !link.stalled &&
                   now - silentSince(link) >= uint64_t{stallMs_} + link.rttMs) {
            begin(figures, link, now);
        }
    }
    // Right after ENet sent what a connected bot queued: whether the server
    // owes it something now, and the link's round trip.
    static void lookAtPeer(BotRecord& bot, uint64_t now);
    static void noteWaiting(Link& link, bool waiting, uint32_t rttMs, uint64_t now) {
        if (link.stalled) return;  // a stall lasts until the bot hears the server
        link.rttMs = rttMs;
        if (!waiting) {
            link.waitingSinceMs = 0;
        } else if (link.waitingSinceMs == 0) {
            link.waitingSinceMs = now;
        }
    }
    // The link ends (dropped, lost, or the run is over): a stall it saw ends with it.
    void linkEnds(Figures& figures, Link& link, uint64_t now) {
        if (link.stalled) end(figures, link, now);
    }

    uint64_t stalledNow() const { return stalled_; }
    // The episodes that ended since the last call, oldest first.
    std::vector<StallEpisode> takeEnded();

private:
    static uint64_t silentSince(const Link& link) { return std::max(link.lastHeardMs, link.waitingSinceMs); }
    void begin(Figures& figures, Link& link, uint64_t now);
    void end(Figures& figures, Link& link, uint64_t now);

    uint32_t stallMs_ = kDefaultStallMs;
    uint64_t stalled_ = 0;      // bots stalled now
    uint32_t episode_ = 0;      // the number of the current or last episode, from 1
    StallEpisode open_;         // the current episode, while a bot is stalled
    std::vector<StallEpisode> ended_;
};

}  // namespace kel
