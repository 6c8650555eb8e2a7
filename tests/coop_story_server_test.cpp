// The stand-in server's side of the co-op story, driven message by message.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "protocol/layout.h"
#include "protocol/messages/story_messages.h"
#include "protocol/messages/story_notices_messages.h"
#include "tests/fixtures.h"
#include "tests/wire_packet.h"
#include "testserver/coop_story.h"
#include "testserver/limits.h"
#include "testserver/server.h"

namespace kel::test {
namespace {

using Bytes = std::vector<uint8_t>;
using testserver::ClientInfo;

using Sent = ServerSent;

// The feature with bots A (client 1, player 11), B (2, 12) and C (3, 13);
// A and B are welcomed, C comes later when a test says so.
class CoopStoryServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Client ids and player ids differ, so a mix-up of the two fails a test: each Sent entry
        // is addressed by client id, while the u16 fields inside the notices hold player ids, such
        // as 11 for client 1.
        for (uint32_t id : {1u, 2u, 3u}) {
            ClientInfo& c = server.clients[id];
            c.client = id;
            c.name = std::string(1, static_cast<char>('A' + id - 1));
            c.playerId = static_cast<uint16_t>(10 + id);
        }
        welcome(1);
        welcome(2);
    }
    // A client counts towards the party from this call on; being listed in server.clients is not
    // enough, which is why the totals below say 2 and not 3.
    void welcome(uint32_t id) { feature.onWelcomed(server, server.clients[id]); }
    // The first byte is the message type and goes in on its own, so the reader starts at byte 1.
    // The packet must hold at least that byte, since size() - 1 would wrap round on an empty one.
    void say(uint32_t id, const Bytes& packet) {
        MessageReader in(packet.data() + 1, packet.size() - 1);
        feature.onMessage(server, server.clients[id], packet[0], in, 0);
    }
    // Hands over the list and leaves an empty one behind, so each check sees what was sent since
    // the last take. A step whose messages don't matter still has to take them, or they turn up in
    // the next comparison.
    std::vector<Sent> takeSent() { return std::exchange(server.sent, {}); }
    std::vector<std::string> takeLines() { return std::exchange(server.lines, {}); }
    // Client 1 comes before client 2, and the vectors are compared in order, so this also fixes
    // the order in which the feature sends to the party.
    static std::vector<Sent> toAB(const Bytes& b) { return {{1, b}, {2, b}}; }

    FakeServerContext server;
    testserver::CoopStoryFeature feature;
};

TEST_F(CoopStoryServer, ThePartyWaitsAtTheCutsceneUntilAllHoldAndALateMemberGoesOnAtOnce) {
    say(1, Packet(msg::CoopCutsceneHeld).u8(1));
    // The fields are the stage, how many hold there and how many are in the party: stage 1, 1 of
    // 2.
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopWait).u8(1).u8(1).u8(2)));
    say(2, Packet(msg::CoopCutsceneHeld).u8(1));
    std::vector<Sent> expected = toAB(Packet(msg::CoopWait).u8(1).u8(2).u8(2));
    // The last hold is still announced as 2 of 2 before the GO follows. The GO's second byte is 0
    // when the party leaves together and 1 for a member who comes late.
    for (const Sent& s : toAB(Packet(msg::CoopGo).u8(1).u8(0))) expected.push_back(s);
    EXPECT_EQ(takeSent(), expected);
    // C joins after stage 1 was passed. Its hold opens no new wait: it alone gets a GO, and A and
    // B hear nothing.
    welcome(3);
    say(3, Packet(msg::CoopCutsceneHeld).u8(1));
    EXPECT_EQ(takeSent(), (std::vector<Sent>{{3, Packet(msg::CoopGo).u8(1).u8(1)}}));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"A holds at stage 1 (1/2)", "B holds at stage 1 (2/2)",
                                                     "coop: the whole party holds at stage 1: GO",
                                                     "C reaches stage 1 late: it goes on at once"}));
}

TEST_F(CoopStoryServer, AMemberLeavingCanCompleteTheParty) {
    say(1, Packet(msg::CoopCutsceneHeld).u8(1));
    say(1, Packet(msg::CoopVote).u8(1).str("ready").str("yes"));
    takeSent();
    // No real connection stands behind the fixture, so the test clears the flag itself before it
    // reports the disconnect.
    server.clients[2].connected = false;
    feature.onDisconnect(server, server.clients[2]);
    // A's hold and A's vote both stood at 1 of 2. Without B the party is 1, so the disconnect
    // itself completes both, the stage first and then the vote, and nothing goes to client 2.
    EXPECT_EQ(takeSent(), (std::vector<Sent>{{1, Packet(msg::CoopGo).u8(1).u8(0)},
                                             {1, Packet(msg::CoopVoteDone).u8(1).str("ready").str("yes")}}));
}

TEST_F(CoopStoryServer, VotesAreShownUntilEveryMemberVotedThenTheMostChosenWins) {
    say(1, Packet(msg::CoopVote).u8(2).str("route_C1").str("left"));
    // After kind and key come the party size (2), the number of votes cast (1) and, for each vote,
    // the voter's player id and choice.
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopVotes).u8(2).str("route_C1").u8(2).u8(1).u16(11).str("left")));
    say(1, Packet(msg::CoopVote).u8(2).str("route_C1").str("right"));  // a second vote replaces the first
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopVotes).u8(2).str("route_C1").u8(2).u8(1).u16(11).str("right")));
    // Kind and key together name a vote, so this one runs beside 'route_C1' and does not count as
    // B's choice there.
    say(2, Packet(msg::CoopVote).u8(3).str("other").str("x"));
    takeSent();
    say(2, Packet(msg::CoopVote).u8(2).str("route_C1").str("left"));
    // With one vote each for 'right' and 'left' it is a tie, and the choice listed first, A's
    // 'right', wins. The full list is sent before the result.
    std::vector<Sent> expected =
        toAB(Packet(msg::CoopVotes).u8(2).str("route_C1").u8(2).u8(2).u16(11).str("right").u16(12).str("left"));
    for (const Sent& s : toAB(Packet(msg::CoopVoteDone).u8(2).str("route_C1").str("right"))) expected.push_back(s);
    EXPECT_EQ(takeSent(), expected);
    EXPECT_EQ(takeLines().back(), "coop: vote kind 2 'route_C1' done -> 'right'");

    // A decided vote starts again from nothing.
    say(2, Packet(msg::CoopVote).u8(2).str("route_C1").str("up"));
    // One vote of two, from player 12: A's 'right' from the decided round is not carried over.
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopVotes).u8(2).str("route_C1").u8(2).u8(1).u16(12).str("up")));
}

TEST_F(CoopStoryServer, StoryEventsAreNumberedForThePartyAndSentAgainOnAResync) {
    // What a client sends holds neither a number nor its own name; the server adds both in the
    // notice below.
    const auto event = [](uint8_t kind, const std::string& name) {
        return Packet(msg::CoopEvent).u8(kind).str(name).vec(100, 200, 300).f32(90);
    };
    // The event as the party gets it: the sender's fields, with the number in front, a zero byte
    // after the kind, the sender's name after the event's and its player id at the end.
    const auto notice = [](uint32_t number, uint8_t kind, const std::string& name, const std::string& who,
                           uint16_t from) {
        return Packet(msg::CoopEventNotice).u32(number).u8(kind).u8(0).str(name).str(who).vec(100, 200, 300).f32(90)
            .u16(from);
    };
    say(1, event(3, "bridge_down"));
    EXPECT_EQ(takeSent(), toAB(notice(1, 3, "bridge_down", "A", 11)));
    say(2, event(4, "gate_open"));
    EXPECT_EQ(takeSent(), toAB(notice(2, 4, "gate_open", "B", 12)));
    // The number is the last event the client already has, so 0 asks for all that are kept. The
    // answer goes to the asker alone, with the original numbers and senders.
    say(1, Packet(msg::CoopSync).u32(0));
    EXPECT_EQ(takeSent(), (std::vector<Sent>{{1, notice(1, 3, "bridge_down", "A", 11)},
                                             {1, notice(2, 4, "gate_open", "B", 12)}}));
    // Event 2 is the newest, so nothing is sent, yet the request still gets its log line.
    say(2, Packet(msg::CoopSync).u32(2));
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"A sets off story event #1 kind 3 'bridge_down'",
                                                     "B sets off story event #2 kind 4 'gate_open'",
                                                     "A asks for the story events after #0: 2 sent again",
                                                     "B asks for the story events after #2: 0 sent again"}));
}

TEST_F(CoopStoryServer, CharacterStatesAreKeptAndShownAsOneTable) {
    // One flag sets two fields, hp 0 and alive 0 for a dead character. The distance d is also used
    // as x and y, so the position in the table tells which report it came from.
    const auto state = [](const std::string& name, float d, bool dead) {
        return Packet(msg::CoopNpcState).u8(1).str(name).vec(d, d, 0).f32(0).f32(dead ? 0 : 100).u8(dead ? 0 : 1)
            .f32(d);
    };
    say(1, state("Guard", 250, true));
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopNpcStates).u8(1).str("Guard").vec(250, 250, 0).f32(0).f32(0).u8(0)));
    say(2, state("Diego", 12, false));
    say(2, state("Guard", 40, false));
    // Guard's second report overwrites the first and keeps its place ahead of Diego, turning from
    // dead at 250 to alive at 40. The distance itself is logged but not part of the table.
    EXPECT_EQ(takeSent().back().bytes, Bytes(Packet(msg::CoopNpcStates)
                                                 .u8(2)
                                                 .str("Guard").vec(40, 40, 0).f32(0).f32(100).u8(1)
                                                 .str("Diego").vec(12, 12, 0).f32(0).f32(100).u8(1)));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"A reports 'Guard' dead, 250 cm away",
                                                     "B reports 'Diego' alive, hp 100, 12 cm away",
                                                     "B reports 'Guard' alive, hp 100, 40 cm away"}));
}

TEST_F(CoopStoryServer, ConversationsGetNewKeysMenusAreShownToAllAndOthersJoin) {
    // One builder for the three actions used here, 1 to start, 2 to choose and 3 to join; fields
    // an action has no use for are left empty or 0.
    const auto conv = [](uint8_t action, const std::string& target, const std::string& key,
                         const std::string& menuText, uint16_t index, const std::string& text) {
        return Packet(msg::CoopConversation).u8(action).str(target).str(key).str(menuText).u8(0).u16(index).str(text);
    };
    say(1, conv(1, "Diego", "", "", 0, ""));
    // The server makes up the key, 'C1', and answers a start with notice action 11. The other two
    // cross over: request 2, a choice, becomes notice 13, and request 3, a join, becomes notice
    // 12.
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopConversationNotice).u8(11).str("Diego").str("C1").str("").u16(0).u16(11)));
    say(2, conv(2, "", "C1", "C1|m2", 2, "Yes"));
    // The last field stays 11 although B made the choice: it is the player who started the
    // conversation.
    EXPECT_EQ(takeSent(),
              toAB(Packet(msg::CoopConversationNotice).u8(13).str("Diego").str("C1").str("C1|m2").u16(2).u16(11)));
    say(2, conv(3, "", "C1", "", 0, ""));
    // The joiner alone gets the state so far, with the menu and the choice 2 already made, so it
    // can catch up; the others get nothing.
    EXPECT_EQ(takeSent(), (std::vector<Sent>{{2, Packet(msg::CoopConversationNotice).u8(12).str("Diego").str("C1")
                                                     .str("C1|m2").u16(2).u16(11)}}));
    // A start with a key filled in does not reopen 'C1': the key is ignored and the next one,
    // 'C2', is handed out.
    say(2, conv(1, "Lester", "C1", "", 0, ""));
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopConversationNotice).u8(11).str("Lester").str("C2").str("").u16(0).u16(12)));
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"A starts conversation C1 with 'Diego'",
                                                     "B chooses 2 'Yes' (C1|m2) in conversation 'C1'",
                                                     "B joins conversation 'C1' (action 3)",
                                                     "B starts conversation C2 with 'Lester'"}));
}

TEST_F(CoopStoryServer, OpsAndSavesAreLoggedAndShortMessagesChangeNothing) {
    say(1, Packet(msg::CoopStoryOp).u8(1).u8(7).str("Chapter2").str(""));
    say(2, Packet(msg::CoopSaved).str(std::string(64, 'a')));
    // Three messages cut off at different points: the first is a bare type byte, the vote lacks
    // its choice and the event ends before its position. Each must be logged by name and dropped
    // whole.
    say(1, Bytes{msg::CoopCutsceneHeld});
    say(2, Packet(msg::CoopVote).u8(1).str("ready"));
    say(1, Packet(msg::CoopEvent).u8(1).str("e"));
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"A story op 7 'Chapter2' ''", "B saved the game, tag " +
                                                     std::string(64, 'a'), "A sent a short CoopCutsceneHeld",
                                                     "B sent a short CoopVote", "A sent a short CoopEvent"}));
    // B's hold counts as the first of two, which shows that A's cut-off hold was not taken for
    // one.
    say(2, Packet(msg::CoopCutsceneHeld).u8(1));
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopWait).u8(1).u8(1).u8(2)));
}

TEST_F(CoopStoryServer, OnlyTheLastStoryEventsAreKeptForAResync) {
    const uint32_t kept = testserver::limits::kStoryEventsKept;
    // Two events more than are kept: numbers 1 to 1026 are given out with a limit of 1024, so 1
    // and 2 fall out and the oldest left is 3.
    for (uint32_t i = 0; i < kept + 2; ++i) say(1, Packet(msg::CoopEvent).u8(1).str("e").vec(0, 0, 0).f32(0));
    takeSent();
    takeLines();
    say(2, Packet(msg::CoopSync).u32(0));
    const std::vector<Sent> again = takeSent();
    ASSERT_EQ(again.size(), kept);
    EXPECT_EQ(decode<CoopEventNotice>(again.front().bytes).number, 3u);
    EXPECT_EQ(decode<CoopEventNotice>(again.back().bytes).number, kept + 2);
    // After #1024 come 1025 and 1026, so two are sent, and the log has no remark on lost ones
    // because none of those asked for are gone.
    say(2, Packet(msg::CoopSync).u32(kept));
    EXPECT_EQ(takeSent().size(), 2u);
    // These texts spell out the limit as 1024, so they have to change together with
    // kStoryEventsKept.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "B asks for the story events after #0: 1024 sent again (#1-#2 no longer kept)",
                               "B asks for the story events after #1024: 2 sent again"}));
}

TEST_F(CoopStoryServer, PastTheMostRunningVotesANewOneEndsTheOldestUndecided) {
    const size_t running = testserver::limits::kVotesRunning;
    // The loop runs up to and including the limit, so it opens 65 votes, k0 to k64. A votes alone,
    // which leaves each at 1 of 2 and undecided.
    for (size_t i = 0; i <= running; ++i) say(1, Packet(msg::CoopVote).u8(1).str("k" + std::to_string(i)).str("x"));
    const std::vector<std::string> lines = takeLines();
    // The drop is logged before the vote that caused it, so room is made first.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"coop: vote kind 1 'k0' dropped undecided: at most 64 run at once",
                                        "A votes kind 1 'k64' -> 'x' (1/2)"}));
    takeSent();
    // k1 still holds A's choice and ends with B's; k0 starts again from nothing.
    say(2, Packet(msg::CoopVote).u8(1).str("k1").str("y"));
    EXPECT_EQ(takeSent().back(), (Sent{2, Packet(msg::CoopVoteDone).u8(1).str("k1").str("x")}));
    takeLines();
    // k1 has just ended, so 63 votes run (k2 to k64) and k0 fits in as the 64th. That is why the
    // log below has one line and no drop.
    say(2, Packet(msg::CoopVote).u8(1).str("k0").str("y"));
    EXPECT_EQ(takeSent(), toAB(Packet(msg::CoopVotes).u8(1).str("k0").u8(2).u8(1).u16(12).str("y")));
    EXPECT_EQ(takeLines(), std::vector<std::string>{"B votes kind 1 'k0' -> 'y' (1/2)"});
}

TEST_F(CoopStoryServer, AMemberThatLeavesTakesItsChoiceWithIt) {
    say(1, Packet(msg::CoopVote).u8(1).str("route").str("left"));
    // The vote stays open with no choices left in it; B's vote then finds itself alone.
    feature.onDisconnect(server, server.clients[1]);
    takeSent();
    say(2, Packet(msg::CoopVote).u8(1).str("route").str("right"));
    // A party of 1 with one vote cast: 'left' is no longer listed, and B's own vote decides at
    // once.
    EXPECT_EQ(takeSent(), (std::vector<Sent>{{2, Packet(msg::CoopVotes).u8(1).str("route").u8(1).u8(1).u16(12)
                                                     .str("right")},
                                             {2, Packet(msg::CoopVoteDone).u8(1).str("route").str("right")}}));
}

TEST_F(CoopStoryServer, PastTheMostStoryCharactersANewOneDropsTheFirstReported) {
    // The table's entry count is a single byte, and 255 is the most it can hold.
    const size_t kept = testserver::limits::kNpcStatesKept;
    const auto state = [](const std::string& name) {
        return Packet(msg::CoopNpcState).u8(1).str(name).vec(0, 0, 0).f32(0).f32(100).u8(1).f32(5);
    };
    // This reports 256 names, N0 to N255; the last one finds the table full and pushes out N0.
    for (size_t i = 0; i <= kept; ++i) say(1, state("N" + std::to_string(i)));
    EXPECT_EQ(takeLines().back(), "A reports 'N255' alive, hp 100, 5 cm away; 'N0' dropped (at most 255 kept)");
    const auto table = decode<CoopNpcStates>(takeSent().back().bytes);
    ASSERT_EQ(table.entries.size(), kept);
    EXPECT_EQ(table.entries.front().name, "N1");
    EXPECT_EQ(table.entries.back().name, "N255");
    say(2, state("N1"));  // a known one is updated in place and drops none
    EXPECT_EQ(takeLines().back(), "B reports 'N1' alive, hp 100, 5 cm away");
}

}  // namespace
}  // namespace kel::test
