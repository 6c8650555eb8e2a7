#include "core/stalls.h"

#include <enet/enet.h>

#include <utility>

namespace kel {

void Stalls::lookAtPeer(BotRecord& bot, uint64_t now) {
    const ENetPeer* peer = bot.link.peer;
    noteWaiting(bot.link, !enet_list_empty(&peer->sentReliableCommands), bot.answers.owed(), peer->roundTripTime, now);
}

void Stalls::begin(Figures& figures, Link& link, uint64_t now) {
    const uint64_t since = silentSince(link);
    link.stalled = true;
    mostStalled_ = std::max(mostStalled_, stalled_ + 1);
    if (stalled_++ == 0) {
        ++episode_;
        ++figures.stalls;
        open_ = {since, now, 0, 0};
    }
    open_.startMs = std::min(open_.startMs, since);
    if (link.stallEpisode != episode_) {
        link.stallEpisode = episode_;
        ++open_.bots;
    }
}

void Stalls::end(Figures& figures, Link& link, uint64_t now) {
    link.stalled = false;
    open_.longestMs = std::max(open_.longestMs, now - silentSince(link));
    open_.endMs = now;
    if (--stalled_ > 0) return;
    figures.stallMs.add(open_.longestMs);
    figures.stallBots.add(open_.bots);
    ended_.push_back(open_);
}

std::vector<StallEpisode> Stalls::takeEnded() { return std::exchange(ended_, {}); }

}  // namespace kel
