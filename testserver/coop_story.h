#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol/messages/story_notices_messages.h"
#include "testserver/feature.h"

namespace kel::testserver {

// Plays the server's side of the co-op story to the bots' scripts, so that a
// user sees the story move: cutscene waits and the go, votes and their
// outcome, numbered story events, story characters, resyncs and
// conversations. The party is every welcomed bot on the server. What it keeps
// is bounded (testserver/limits.h): the last story events, the running votes,
// the story characters.
class CoopStoryFeature final : public Feature {
public:
    void onWelcomed(ServerContext& server, ClientInfo& client) override;
    void onMessage(ServerContext& server, ClientInfo& client, uint8_t type, MessageReader& in,
                   uint8_t channel) override;
    void onDisconnect(ServerContext& server, ClientInfo& client) override;

private:
    struct Vote {
        uint8_t kind = 0;
        std::string key;
        std::vector<VoteEntry> entries;  // one per player, the latest choice
    };

    void toParty(ServerContext& server, const Writer& message);
    uint8_t partySize() const;
    // The handlers of the bots' story messages; a short message changes nothing.
    void held(ServerContext& server, const ClientInfo& client, MessageReader& in);
    void vote(ServerContext& server, const ClientInfo& client, MessageReader& in);
    void event(ServerContext& server, const ClientInfo& client, MessageReader& in);
    void npcState(ServerContext& server, const ClientInfo& client, MessageReader& in);
    void sync(ServerContext& server, const ClientInfo& client, MessageReader& in);
    void conversation(ServerContext& server, const ClientInfo& client, MessageReader& in);
    // The stage goes on, or the vote ends, once every member of the party is in.
    void goIfAllHeld(ServerContext& server, uint8_t stage);
    bool decideIfAllVoted(ServerContext& server, const Vote& vote);

    std::vector<uint32_t> party_;                    // clients, in the order they were welcomed
    std::map<uint8_t, std::set<uint32_t>> held_;     // stage -> members holding at it
    std::set<uint8_t> gone_;                         // stages the party has left
    std::deque<Vote> votes_;                         // running votes, the oldest first
    std::deque<CoopEventNotice> events_;             // the last story events, the oldest first
    uint32_t eventsNumbered_ = 0;                    // the number of the latest story event
    std::deque<NpcStateEntry> npcs_;                 // the latest state of each story character
    uint32_t conversations_ = 0;
    CoopConversationNotice conversation_;            // the current conversation
};

}  // namespace kel::testserver
