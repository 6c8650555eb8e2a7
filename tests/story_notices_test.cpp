// The server's co-op story notices: one line each, and the two values the
// co-op script reads back.
#include <gtest/gtest.h>

#include <cfloat>

#include "coop/story_notices_messages.h"
#include "tests/fixtures.h"

namespace kel::test {
namespace {

const std::string kFltMax = "340282346638528859811704183484516925440";

TEST(StoryNotices, EachNoticeIsOneLine) {
    const NpcStateEntry guard{.name = "Guard", .position = {250, 250, 0}, .hp = 0, .alive = 0};
    const NpcStateEntry diego{.name = "Diego", .position = {1.4f, -2.6f, 3}, .reserved = 7, .hp = 99.6f, .alive = 5};
    const NpcStateEntry huge{.name = "Big", .position = {FLT_MAX, FLT_MAX, FLT_MAX}, .hp = FLT_MAX, .alive = 1};
    // CoopNpcStates announcing two entries with the bytes of one.
    std::vector<uint8_t> npcCut = bytesOf(encode(CoopNpcStates{.entries = {guard}}));
    npcCut[1] = 2;
    // CoopVotes announcing three entries; the second choice is over its 160 bytes.
    Writer votesLong(msg::CoopVotes);
    votesLong.writeU8(1);
    votesLong.writeString("ready", 1024);
    votesLong.writeU8(3);
    votesLong.writeU8(3);
    votesLong.writeU16(4);
    votesLong.writeString("yes", 160);
    votesLong.writeU16(7);
    votesLong.writeString(std::string(161, 'c'), 65535);
    const auto conversation = [](uint8_t state) {
        return bytesOf(encode(CoopConversationNotice{
            .state = state, .title = "Gate", .key = "T7", .menu = "m1", .next = 3, .starter = 65535}));
    };

    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"wait", bytesOf(encode(CoopWait{.stage = 1, .atStage = 2, .total = 3})),
         "[Bot1] coop wait: stage 1, 2/3 at the stage\n"},
        {"wait cut short", {msg::CoopWait, 4}, "[Bot1] coop wait: stage 4, 0/0 at the stage\n"},
        {"go, late", bytesOf(encode(CoopGo{.stage = 2, .flags = 1})),
         "[Bot1] coop GO: stage 2 (late - cutscene skipped)\n"},
        {"go, only bit 0 means late", bytesOf(encode(CoopGo{.stage = 3, .flags = 0xFE})),
         "[Bot1] coop GO: stage 3\n"},
        {"votes", bytesOf(encode(CoopVotes{.kind = 2, .key = "route", .total = 3,
                                            .entries = {{4, "left"}, {7, "right"}}})),
         "[Bot1] coop votes kind 2 'route': 2/3 4=left 7=right\n"},
        {"votes without entries", bytesOf(encode(CoopVotes{.kind = 1, .key = "ready", .total = 2})),
         "[Bot1] coop votes kind 1 'ready': 0/2\n"},
        {"votes, a choice too long stops the list", bytesOf(votesLong),
         "[Bot1] coop votes kind 1 'ready': 3/3 4=yes 7=\n"},
        {"vote done", bytesOf(encode(CoopVoteDone{.kind = 2, .key = "route", .result = "left"})),
         "[Bot1] coop VOTE DONE kind 2 'route' -> 'left'\n"},
        {"hover shows the label only", bytesOf(encode(CoopHover{.playerId = 5, .key = "k9", .label = "Door"})),
         "[Bot1] coop hover of 5: 'Door'\n"},
        {"event", bytesOf(encode(CoopEventNotice{.number = 9, .kind = 3, .vote = 1, .key = "bridge",
                                                 .label = "Bridge down", .position = {100.4f, -200.6f, 300},
                                                 .extraValue = 90, .from = 4})),
         "[Bot1] coop EVENT #9 kind 3 (vote 1) 'bridge' 'Bridge down' at 100 -201 300 from 4\n"},
        {"npc states", bytesOf(encode(CoopNpcStates{.entries = {guard, diego}})),
         "[Bot1] coop NPC STATES 2: Guard (250 250 0 hp 0 DEAD) Diego (1 -3 3 hp 100 alive)\n"},
        {"npc states, one entry short", npcCut,
         "[Bot1] coop NPC STATES 2: Guard (250 250 0 hp 0 DEAD)  (0 0 0 hp 0 DEAD)\n"},
        {"npc states, the state text cut at 95 characters", bytesOf(encode(CoopNpcStates{.entries = {huge, guard}})),
         "[Bot1] coop NPC STATES 2: Big (" + kFltMax + " " + kFltMax + " 3402823466385 Guard (250 250 0 hp 0 DEAD)\n"},
        {"conversation started", conversation(11),
         "[Bot1] coop CONV STARTED 'Gate' key 'T7' menu 'm1' next 3 starter 65535\n"},
        {"conversation joined", conversation(12),
         "[Bot1] coop CONV JOINED 'Gate' key 'T7' menu 'm1' next 3 starter 65535\n"},
        {"conversation waiting", conversation(13),
         "[Bot1] coop CONV WAIT 'Gate' key 'T7' menu 'm1' next 3 starter 65535\n"},
        {"conversation, another state", conversation(20),
         "[Bot1] coop CONV ? 'Gate' key 'T7' menu 'm1' next 3 starter 65535\n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

TEST(StoryNotices, TheHighestEventNumberIsKeptEvenFromACutNotice) {
    BotHarness h;
    for (uint32_t number : {5u, 9u, 7u}) h.receive(encode(CoopEventNotice{.number = number}));
    EXPECT_EQ(h.bot.story.lastCoopEvent, 9u);
    h.receive(std::vector<uint8_t>{msg::CoopEventNotice, 0xFF, 0xFF, 0xFF, 0xFF});  // the number alone
    EXPECT_EQ(h.bot.story.lastCoopEvent, 0xFFFFFFFFu);
    EXPECT_NE(h.log().find("[Bot1] coop EVENT #4294967295 kind 0 (vote 0) '' '' at 0 0 0 from 0\n"),
              std::string::npos);
}

TEST(StoryNotices, EveryConversationNoticeSetsTheKeyAndAKeyTooLongEmptiesIt) {
    BotHarness h;
    h.receive(encode(CoopConversationNotice{.state = 11, .key = "T1"}));
    EXPECT_EQ(h.bot.story.conversationKey, "T1");
    h.receive(encode(CoopConversationNotice{.state = 12, .key = "T2"}));
    EXPECT_EQ(h.bot.story.conversationKey, "T2");

    Writer tooLong(msg::CoopConversationNotice);
    tooLong.writeU8(11);
    tooLong.writeString("Talk", 160);
    tooLong.writeString(std::string(1025, 'k'), 65535);
    tooLong.writeString("menu", 1024);
    tooLong.writeU16(3);
    tooLong.writeU16(4);
    h.logSink.text.clear();
    h.receive(tooLong);
    EXPECT_EQ(h.bot.story.conversationKey, "");
    EXPECT_EQ(h.log(), "[Bot1] coop CONV STARTED 'Talk' key '' menu '' next 0 starter 0\n");

    // A key of exactly 1024 bytes is taken.
    h.receive(encode(CoopConversationNotice{.state = 13, .key = std::string(1024, 'k')}));
    EXPECT_EQ(h.bot.story.conversationKey, std::string(1024, 'k'));
}

}  // namespace
}  // namespace kel::test
