// The server's co-op story notices: one line each, and the two values the
// co-op script reads back.
#include <gtest/gtest.h>

#include <cfloat>

#include "tests/fixtures.h"
#include "tests/wire_packet.h"

namespace kel::test {
namespace {

// FLT_MAX written out without decimals, 39 digits long. Two of these nearly fill the 95 characters
// allowed for one NPC's state text.
const std::string kFltMax = "340282346638528859811704183484516925440";

// Appends one NPC entry and returns the packet, so calls nest, with the innermost writing the
// first entry. The fixed 7 before the health does not show up in the logged line, which proves
// that the field is read past and not printed.
Packet npcState(Packet p, const std::string& name, float x, float y, float z, float hp, uint8_t alive) {
    return p.str(name).vec(x, y, z).f32(7).f32(hp).u8(alive);
}

// The same notice for any state, so the four cases that use it differ in the state word alone. The
// starter 65535 shows that the id is printed as an unsigned 16-bit number.
Packet conversation(uint8_t state) {
    return Packet(msg::CoopConversationNotice).u8(state).str("Gate").str("T7").str("m1").u16(3).u16(65535);
}

// Fields missing from a cut packet read as 0 or empty, so a wait with just its stage gives "0/0"
// and a missing second NPC prints as an empty name with zeros and DEAD. A choice over 160 bytes
// reads as empty and ends the list. The long NPC text is cut thus: space and bracket 2, two
// numbers with a space after each 80, then 13 digits of the third, 95 in all.
TEST(StoryNotices, EachNoticeIsOneLine) {
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"wait", Packet(msg::CoopWait).u8(1).u8(2).u8(3), "[Bot1] coop wait: stage 1, 2/3 at the stage\n"},
        {"wait cut short", Packet(msg::CoopWait).u8(4), "[Bot1] coop wait: stage 4, 0/0 at the stage\n"},
        {"go, late", Packet(msg::CoopGo).u8(2).u8(1), "[Bot1] coop GO: stage 2 (late - cutscene skipped)\n"},
        {"go, only bit 0 means late", Packet(msg::CoopGo).u8(3).u8(0xFE), "[Bot1] coop GO: stage 3\n"},
        {"votes", Packet(msg::CoopVotes).u8(2).str("route").u8(3).u8(2).u16(4).str("left").u16(7).str("right"),
         "[Bot1] coop votes kind 2 'route': 2/3 4=left 7=right\n"},
        {"votes without entries", Packet(msg::CoopVotes).u8(1).str("ready").u8(2).u8(0),
         "[Bot1] coop votes kind 1 'ready': 0/2\n"},
        {"votes, a choice over 160 bytes ends the list",
         Packet(msg::CoopVotes).u8(1).str("ready").u8(3).u8(3).u16(4).str(std::string(160, 'y')).u16(7).str(
             std::string(161, 'n')),
         "[Bot1] coop votes kind 1 'ready': 3/3 4=" + std::string(160, 'y') + " 7=\n"},
        {"vote done", Packet(msg::CoopVoteDone).u8(2).str("route").str("left"),
         "[Bot1] coop VOTE DONE kind 2 'route' -> 'left'\n"},
        {"hover shows the label only", Packet(msg::CoopHover).u16(5).str("k9").str("Door"),
         "[Bot1] coop hover of 5: 'Door'\n"},
        {"event",
         Packet(msg::CoopEventNotice).u32(9).u8(3).u8(1).str("bridge").str("Bridge down").vec(100.4f, -200.6f, 300)
             .f32(90).u16(4),
         "[Bot1] coop EVENT #9 kind 3 (vote 1) 'bridge' 'Bridge down' at 100 -201 300 from 4\n"},
        {"npc states",
         npcState(npcState(Packet(msg::CoopNpcStates).u8(2), "Guard", 250, 250, 0, 0, 0), "Diego", 1.4f, -2.6f, 3,
                  99.6f, 5),
         "[Bot1] coop NPC STATES 2: Guard (250 250 0 hp 0 DEAD) Diego (1 -3 3 hp 100 alive)\n"},
        {"npc states, one entry short", npcState(Packet(msg::CoopNpcStates).u8(2), "Guard", 250, 250, 0, 0, 0),
         "[Bot1] coop NPC STATES 2: Guard (250 250 0 hp 0 DEAD)  (0 0 0 hp 0 DEAD)\n"},
        {"npc states, the state text cut at 95 characters",
         npcState(npcState(Packet(msg::CoopNpcStates).u8(2), "Big", FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX, 1), "Guard",
                  250, 250, 0, 0, 0),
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
        // A new harness for each case keeps the log and the remembered key and event number from
        // carrying over.
        BotHarness h;
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        // Notices are logged and remembered but never answered.
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

TEST(StoryNotices, TheHighestEventNumberIsKeptEvenFromACutNotice) {
    BotHarness h;
    // These packets end right after the number, which must count all the same. The 7 after the 9
    // must not lower the stored value.
    for (uint32_t number : {5u, 9u, 7u}) h.receive(Packet(msg::CoopEventNotice).u32(number));
    EXPECT_EQ(h.bot.story.lastCoopEvent, 9u);
    // The comparison has to be unsigned: as a signed number this would be -1, and the 9 would
    // stay.
    h.receive(Packet(msg::CoopEventNotice).u32(0xFFFFFFFF));
    EXPECT_EQ(h.bot.story.lastCoopEvent, 0xFFFFFFFFu);
    EXPECT_NE(h.log().find("[Bot1] coop EVENT #4294967295 kind 0 (vote 0) '' '' at 0 0 0 from 0\n"),
              std::string::npos);
}

TEST(StoryNotices, EveryConversationNoticeSetsTheKeyAndAKeyTooLongEmptiesIt) {
    BotHarness h;
    h.receive(Packet(msg::CoopConversationNotice).u8(11).str("").str("T1").str("").u16(0).u16(0));
    EXPECT_EQ(h.bot.story.conversationKey, "T1");
    // This packet ends after the key, and the key is still taken.
    h.receive(Packet(msg::CoopConversationNotice).u8(12).str("").str("T2"));
    EXPECT_EQ(h.bot.story.conversationKey, "T2");

    // Drops the lines of the first two notices, so that the log compared below holds the third
    // alone.
    h.logSink.text.clear();
    // One byte over the limit of 1024. The key becomes empty instead of staying "T2", and what
    // follows is not read either: the menu, the 3 and the 4 come out as empty and 0. The name
    // before it survives.
    h.receive(Packet(msg::CoopConversationNotice).u8(11).str("Talk").str(std::string(1025, 'k')).str("menu").u16(3)
                  .u16(4));
    EXPECT_EQ(h.bot.story.conversationKey, "");
    EXPECT_EQ(h.log(), "[Bot1] coop CONV STARTED 'Talk' key '' menu '' next 0 starter 0\n");

    // Exactly 1024 bytes is still accepted, and state 13 sets the key just as 11 and 12 do.
    h.receive(Packet(msg::CoopConversationNotice).u8(13).str("").str(std::string(1024, 'k')));
    EXPECT_EQ(h.bot.story.conversationKey, std::string(1024, 'k'));
}

}  // namespace
}  // namespace kel::test
