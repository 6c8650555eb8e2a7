#include "testserver/coop_story.h"

#include <algorithm>
#include <cstdio>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/story_messages.h"
#include "testserver/limits.h"
#include "testserver/server.h"

namespace kel::testserver {
namespace {

std::string number(unsigned v) { return std::to_string(v); }

std::string whole(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
    return text;
}

uint8_t clampCount(size_t n) { return static_cast<uint8_t>(std::min<size_t>(n, 255)); }

// The most chosen value; between equals, the one chosen first.
std::string outcome(const std::vector<VoteEntry>& entries) {
    std::string best;
    long bestCount = 0;
    for (const VoteEntry& e : entries) {
        const long n = std::count_if(entries.begin(), entries.end(),
                                     [&](const VoteEntry& other) { return other.choice == e.choice; });
        if (n > bestCount) {
            best = e.choice;
            bestCount = n;
        }
    }
    return best;
}

}  // namespace

void CoopStoryFeature::onWelcomed(ServerContext&, ClientInfo& client) { party_.push_back(client.client); }

void CoopStoryFeature::onDisconnect(ServerContext& server, ClientInfo& client) {
    const auto it = std::find(party_.begin(), party_.end(), client.client);
    if (it == party_.end()) return;
    party_.erase(it);
    for (Vote& vote : votes_) {
        std::erase_if(vote.entries, [&](const VoteEntry& e) { return e.playerId == client.playerId; });
    }
    for (auto& [stage, members] : held_) {
        members.erase(client.client);
        goIfAllHeld(server, stage);
    }
    std::erase_if(votes_, [&](const Vote& v) { return decideIfAllVoted(server, v); });
}

void CoopStoryFeature::onMessage(ServerContext& server, ClientInfo& client, uint8_t type, MessageReader& in,
                                 uint8_t) {
    switch (type) {
        case msg::CoopCutsceneHeld: held(server, client, in); break;
        case msg::CoopVote: vote(server, client, in); break;
        case msg::CoopEvent: event(server, client, in); break;
        case msg::CoopNpcState: npcState(server, client, in); break;
        case msg::CoopSync: sync(server, client, in); break;
        case msg::CoopConversation: conversation(server, client, in); break;
        case msg::CoopStoryOp: {
            const auto m = readMessage<CoopStoryOp>(in);
            if (in.ok()) {
                server.log(who(client) + " story op " + number(m.opCode) + " '" + m.argA + "' '" + m.argB + "'");
            }
            break;
        }
        case msg::CoopSaved: {
            const auto m = readMessage<CoopSaved>(in);
            if (in.ok()) server.log(who(client) + " saved the game, tag " + m.tag);
            break;
        }
        default:
            return;
    }
    if (!in.ok()) server.log(who(client) + " sent a short " + msg::messageName(type));
}

void CoopStoryFeature::toParty(ServerContext& server, const Writer& message) {
    for (uint32_t member : party_) server.sendTo(member, message);
}

uint8_t CoopStoryFeature::partySize() const { return clampCount(party_.size()); }

void CoopStoryFeature::held(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopCutsceneHeld>(in);
    if (!in.ok()) return;
    const std::string stage = number(m.stage);
    if (gone_.contains(m.stage)) {
        server.sendTo(client.client, encode(CoopGo{.stage = m.stage, .flags = CoopGo::kLateFlag}));
        server.log(who(client) + " reaches stage " + stage + " late: it goes on at once");
        return;
    }
    auto& members = held_[m.stage];
    members.insert(client.client);
    const uint8_t at = clampCount(members.size());
    server.log(who(client) + " holds at stage " + stage + " (" + number(at) + "/" + number(partySize()) + ")");
    toParty(server, encode(CoopWait{.stage = m.stage, .atStage = at, .total = partySize()}));
    goIfAllHeld(server, m.stage);
}

void CoopStoryFeature::goIfAllHeld(ServerContext& server, uint8_t stage) {
    const auto& members = held_[stage];
    if (party_.empty() || gone_.contains(stage)) return;
    if (!std::all_of(party_.begin(), party_.end(), [&](uint32_t c) { return members.contains(c); })) return;
    gone_.insert(stage);
    server.log("coop: the whole party holds at stage " + number(stage) + ": GO");
    toParty(server, encode(CoopGo{.stage = stage}));
}

void CoopStoryFeature::vote(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopVote>(in);
    if (!in.ok()) return;
    auto it = std::find_if(votes_.begin(), votes_.end(),
                           [&](const Vote& v) { return v.kind == m.kind && v.key == m.key; });
    if (it == votes_.end()) {
        if (votes_.size() >= limits::kVotesRunning) {
            const Vote& oldest = votes_.front();
            server.log("coop: vote kind " + number(oldest.kind) + " '" + oldest.key + "' dropped undecided: at most " +
                       number(limits::kVotesRunning) + " run at once");
            votes_.pop_front();
        }
        it = votes_.insert(votes_.end(), Vote{.kind = m.kind, .key = m.key});
    }
    auto entry = std::find_if(it->entries.begin(), it->entries.end(),
                              [&](const VoteEntry& e) { return e.playerId == client.playerId; });
    if (entry == it->entries.end()) {
        it->entries.push_back({client.playerId, m.value});
    } else {
        entry->choice = m.value;
    }
    server.log(who(client) + " votes kind " + number(m.kind) + " '" + m.key + "' -> '" + m.value + "' (" +
               number(clampCount(it->entries.size())) + "/" + number(partySize()) + ")");
    toParty(server, encode(CoopVotes{.kind = m.kind, .key = m.key, .total = partySize(), .entries = it->entries}));
    if (decideIfAllVoted(server, *it)) votes_.erase(it);
}

bool CoopStoryFeature::decideIfAllVoted(ServerContext& server, const Vote& vote) {
    if (party_.empty() || vote.entries.size() < party_.size()) return false;
    const std::string result = outcome(vote.entries);
    server.log("coop: vote kind " + number(vote.kind) + " '" + vote.key + "' done -> '" + result + "'");
    toParty(server, encode(CoopVoteDone{.kind = vote.kind, .key = vote.key, .result = result}));
    return true;
}

void CoopStoryFeature::event(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopEvent>(in);
    if (!in.ok()) return;
    if (events_.size() >= limits::kStoryEventsKept) events_.pop_front();
    const CoopEventNotice& notice = events_.emplace_back(CoopEventNotice{.number = ++eventsNumbered_,
                                                                         .kind = m.kind,
                                                                         .key = m.name,
                                                                         .label = who(client),
                                                                         .position = m.position,
                                                                         .extraValue = m.extraValue,
                                                                         .from = client.playerId});
    server.log(who(client) + " sets off story event #" + number(notice.number) + " kind " + number(m.kind) + " '" +
               m.name + "'");
    toParty(server, encode(notice));
}

void CoopStoryFeature::npcState(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopNpcState>(in);
    if (!in.ok()) return;
    auto it = std::find_if(npcs_.begin(), npcs_.end(), [&](const NpcStateEntry& e) { return e.name == m.entry.name; });
    std::string dropped;
    if (it != npcs_.end()) {
        *it = m.entry;
    } else {
        if (npcs_.size() >= limits::kNpcStatesKept) {
            dropped = "; '" + npcs_.front().name + "' dropped (at most " + number(limits::kNpcStatesKept) + " kept)";
            npcs_.pop_front();
        }
        npcs_.push_back(m.entry);
    }
    server.log(who(client) + " reports '" + m.entry.name + "' " +
               (m.entry.alive ? "alive, hp " + whole(m.entry.hp) : std::string("dead")) + ", " +
               whole(m.distance) + " cm away" + dropped);
    toParty(server, encode(CoopNpcStates{.entries = {npcs_.begin(), npcs_.end()}}));
}

void CoopStoryFeature::sync(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopSync>(in);
    if (!in.ok()) return;
    unsigned again = 0;
    for (const CoopEventNotice& notice : events_) {
        if (notice.number <= m.afterEvent) continue;
        server.sendTo(client.client, encode(notice));
        ++again;
    }
    std::string gone;
    if (!events_.empty() && m.afterEvent < events_.front().number - 1) {
        gone = " (#" + number(m.afterEvent + 1) + "-#" + number(events_.front().number - 1) + " no longer kept)";
    }
    server.log(who(client) + " asks for the story events after #" + number(m.afterEvent) + ": " + number(again) +
               " sent again" + gone);
}

void CoopStoryFeature::conversation(ServerContext& server, const ClientInfo& client, MessageReader& in) {
    const auto m = readMessage<CoopConversation>(in);
    if (!in.ok()) return;
    if (m.action == CoopConversation::kStart) {
        conversation_ = CoopConversationNotice{.state = CoopConversationNotice::kStarted,
                                               .title = m.target,
                                               .key = "C" + number(++conversations_),
                                               .starter = client.playerId};
        server.log(who(client) + " starts conversation " + conversation_.key + " with '" + m.target + "'");
        toParty(server, encode(conversation_));
    } else if (m.action == CoopConversation::kMenu) {
        conversation_.state = CoopConversationNotice::kWaiting;
        conversation_.menu = m.menuText;
        conversation_.next = m.choiceIndex;
        server.log(who(client) + " chooses " + number(m.choiceIndex) + " '" + m.choiceText + "' (" + m.menuText +
                   ") in conversation '" + m.key + "'");
        toParty(server, encode(conversation_));
    } else {
        CoopConversationNotice joined = conversation_;
        joined.state = CoopConversationNotice::kJoined;
        server.log(who(client) + " joins conversation '" + m.key + "' (action " + number(m.action) + ")");
        server.sendTo(client.client, encode(joined));
    }
}

}  // namespace kel::testserver
