// The stand-in server's PlayFeature: its log lines and its ground items, fed
// messages directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/player_actions_messages.h"
#include "protocol/messages/world_call.h"
#include "tests/fixtures.h"
#include "testserver/limits.h"
#include "testserver/play.h"
#include "testserver/server.h"

namespace kel::test {
namespace {

using testserver::ClientInfo;
using testserver::PlayFeature;

using Sent = ServerSent;
using FakeContext = FakeServerContext;

// Feeds encoded bot messages straight into a PlayFeature and compares the packets and log lines
// that the fake context collected. A message goes in through feed, the feature answers through the
// context, and each test reads the context's sent and lines afterwards. Item ids and drop numbers
// are counted inside the feature, so within one test they depend on the messages fed before. The
// log test therefore takes a new feature for each row, while the two ground item tests keep one
// feature and fix its whole sequence.
ClientInfo bot(uint32_t client, const std::string& name, uint16_t playerId) {
    ClientInfo info;
    info.client = client;
    info.name = name;
    info.playerId = playerId;
    return info;
}

// The type byte is passed on separately and the reader starts just behind it, so the packet must
// hold at least one byte. A packet of one byte gives the feature an empty reader, which is how the
// short PickUpItem row works.
void feed(PlayFeature& feature, FakeContext& context, ClientInfo& from, const std::vector<uint8_t>& packet) {
    MessageReader in(packet.data() + 1, packet.size() - 1);
    feature.onMessage(context, from, packet[0], in, 0);
}

// Position and velocity are fixed here and reappear as text in the expected log lines, so a change
// here has to be carried into those strings. An amount of 0 makes the throw that the server
// refuses.
DropItem torches(int32_t amount) {
    return {.item = "ItMw_1H_Torch", .amount = amount, .position = {1, 2, 100}, .velocity = {100, 0, 200}};
}

TEST(PlayFeature, LogsWhatTheBotsDoOneLineEach) {
    WorldCall call;
    // With name, extra and tail byte left out, the line shows the empty name as '' and has no
    // extra or tail part, but it does name the user.
    call.record = {.kind = 1, .message = "Message.Door", .target = "Gate", .property = "m_CurrentSection",
                   .user = "Winch", .value = 3.0f};
    WorldCall odd;
    // The opposite case: no user, but a name, an extra text and a tail byte, so the line drops
    // "user" and ends in "extra 'x' tail 7".
    odd.record = {.kind = 2, .name = "n", .message = "M", .target = "T", .property = "P", .extra = "x", .value = -1.5f,
                  .tailByte = 7};
    Skills skills;
    skills.character = 4;
    skills.skills = {22, 23};
    struct Case {
        std::vector<uint8_t> packet;
        std::string line;  // empty: no line
    };
    // Mark 1 adds "to the lobby" while mark 2 reads like an unmarked chat. The Sleep row near the
    // end has two bytes after its type where the float needs four, so the reader runs out and the
    // line says "short". EnterWorld has no line here.
    const std::vector<Case> cases = {
        {bytesOf(encode(Chat{.text = "hello"})), "Bot1 says 'hello'"},
        {bytesOf(encode(Chat{.text = "hi", .mark = 1})), "Bot1 says 'hi' to the lobby"},
        {bytesOf(encode(Chat{.text = "hi", .mark = 2})), "Bot1 says 'hi'"},
        {bytesOf(encode(skills)), "Bot1 reports skills [22,23] for character 4"},
        {bytesOf(encode(Sleep{.hours = 0.5f})), "Bot1 sleeps 0.5 hours"},
        {bytesOf(encode(call)), "Bot1 world call: kind 1 '' Message.Door Gate m_CurrentSection = 3 user Winch"},
        {bytesOf(encode(odd)), "Bot1 world call: kind 2 'n' M T P = -1.5 extra 'x' tail 7"},
        {bytesOf(encode(torches(5))), "Bot1 throws ItMw_1H_Torch x5 at (1, 2, 100) velocity (100, 0, 200)"},
        {bytesOf(encode(MoveGroundItem{.itemId = 4, .position = {10, 20, 0}, .rotation = {0, 45, 90}})),
         "Bot1 moves ground item 4 to (10, 20, 0) rotation (0, 45, 90)"},
        {bytesOf(encode(PickUpItem{.itemId = 4})), "Bot1 picks up ground item 4"},
        {{msg::Sleep, 0, 0}, "Bot1 sent a short Sleep"},
        {{msg::PickUpItem}, "Bot1 sent a short PickUpItem"},
        {{msg::EnterWorld, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        // Ground items are off, so the throw and the pick-up are logged without an outcome such as
        // "-> ground item 1".
        PlayFeature feature(false);
        FakeContext context;
        ClientInfo from = bot(1, "Bot1", 1);
        feed(feature, context, from, c.packet);
        // An empty expected text stands for an empty list of lines, not for one blank line.
        // Comparing the whole list also catches a message that logs twice.
        EXPECT_EQ(context.lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
            << c.line;
        EXPECT_TRUE(context.sent.empty()) << c.line;  // ground items are off
    }
}

TEST(PlayFeature, GroundItemsAreAnnouncedMovedAndTakenOnce) {
    PlayFeature feature(true);
    FakeContext context;
    // Player ids 5 and 6 differ from client numbers 1 and 2 on purpose of the checks below:
    // answers are addressed by client number, while droppedBy and the taker carry player ids.
    ClientInfo one = bot(1, "Bot1", 5);
    ClientInfo two = bot(2, "Bot2", 6);

    feed(feature, context, one, bytesOf(encode(torches(5))));
    // An amount of 0 is refused. The attempt still uses up drop number 2, but gets item id 0 and
    // is not announced.
    feed(feature, context, two, bytesOf(encode(torches(0))));
    feed(feature, context, one, bytesOf(encode(MoveGroundItem{.itemId = 1, .position = {7, 8, 9}})));
    // No item 99 exists, so this adds a log line and no packet.
    feed(feature, context, one, bytesOf(encode(MoveGroundItem{.itemId = 99})));
    feed(feature, context, two, bytesOf(encode(PickUpItem{.itemId = 1})));
    // Bot2 has already taken item 1, so this second pick-up must fail with result 0 and announce
    // nothing.
    feed(feature, context, one, bytesOf(encode(PickUpItem{.itemId = 1})));

    GroundItemAdded added;
    added.item = {.itemId = 1, .instance = "ItMw_1H_Torch", .amount = 5, .position = {1, 2, 100}, .droppedBy = 5};
    added.flags = GroundItemAdded::kFlying;
    added.velocity = Vec3{100, 0, 200};
    // The first number is the client a packet goes to; the announcements carry 0 there. Order
    // counts as well: the dropper gets its DropResult before the item is announced, and the taker
    // its TakeResult before the removal. The six messages give 2 + 1 + 1 + 0 + 2 + 1 = 7 packets.
    const std::vector<Sent> expected = {
        {1, bytesOf(encode(DropResult{.dropNumber = 1, .itemId = 1}))},
        {0, bytesOf(encode(added))},
        {2, bytesOf(encode(DropResult{.dropNumber = 2, .itemId = 0, .refused = 1}))},
        {0, bytesOf(encode(GroundItemMoved{.itemId = 1, .position = {7, 8, 9}, .amount = 5}))},
        {2, bytesOf(encode(TakeResult{.itemId = 1, .result = 1}))},
        {0, bytesOf(encode(GroundItemRemoved{.itemId = 1, .reason = GroundItemRemoved::kTaken, .playerId = 6}))},
        {1, bytesOf(encode(TakeResult{.itemId = 1, .result = 0}))},
    };
    EXPECT_EQ(context.sent, expected);
    EXPECT_EQ(context.lines, (std::vector<std::string>{
                                 "Bot1 throws ItMw_1H_Torch x5 at (1, 2, 100) velocity (100, 0, 200) -> ground item 1",
                                 "Bot2 throws ItMw_1H_Torch x0 at (1, 2, 100) velocity (100, 0, 200) - refused",
                                 "Bot1 moves ground item 1 to (7, 8, 9) rotation (0, 0, 0)",
                                 "Bot1 moves ground item 99 to (0, 0, 0) rotation (0, 0, 0) - no such item",
                                 "Bot2 picks up ground item 1",
                                 "Bot1 picks up ground item 1 - no such item",
                             }));
    EXPECT_TRUE(feature.items().empty());
}

TEST(PlayFeature, PastTheMostGroundItemsADropDestroysTheOldestFirst) {
    PlayFeature feature(true);
    FakeContext context;
    ClientInfo one = bot(1, "Bot1", 5);
    // Fills the feature exactly to its limit, giving ids 1 to 4096 without destroying anything
    // yet.
    for (size_t i = 0; i < testserver::limits::kGroundItemsKept; ++i) {
        feed(feature, context, one, bytesOf(encode(torches(1))));
    }
    // Drops the output of the filling throws; the items themselves stay in the feature.
    context.sent.clear();
    context.lines.clear();

    // The fill used up ids and drop numbers in step, as no throw was refused, so this one value
    // serves as both.
    const uint32_t id = testserver::limits::kGroundItemsKept + 1;
    feed(feature, context, one, bytesOf(encode(torches(2))));
    GroundItemAdded added;
    added.item = {.itemId = id, .instance = "ItMw_1H_Torch", .amount = 2, .position = {1, 2, 100}, .droppedBy = 5};
    added.flags = GroundItemAdded::kFlying;
    added.velocity = Vec3{100, 0, 200};
    // The removal of item 1 comes before the new item's result and announcement. It names no
    // player, since nobody took the item.
    EXPECT_EQ(context.sent,
              (std::vector<Sent>{
                  {0, bytesOf(encode(GroundItemRemoved{.itemId = 1, .reason = GroundItemRemoved::kDestroyed}))},
                  {1, bytesOf(encode(DropResult{.dropNumber = id, .itemId = id}))},
                  {0, bytesOf(encode(added))},
              }));
    // The numbers 4097 and 4096 are written out in this text, so it must be changed together with
    // kGroundItemsKept.
    EXPECT_EQ(context.lines, std::vector<std::string>{"Bot1 throws ItMw_1H_Torch x2 at (1, 2, 100) velocity (100, 0, "
                                                      "200) -> ground item 4097; ground item 1 destroyed (at most "
                                                      "4096 lie at once)"});
    EXPECT_EQ(feature.items().size(), testserver::limits::kGroundItemsKept);
    // Item 1 is gone and the lowest id left is 2, so the oldest item made way and not the newest.
    EXPECT_EQ(feature.items().begin()->first, 2u);

    // An item taken makes room: the next drop destroys nothing.
    feed(feature, context, one, bytesOf(encode(PickUpItem{.itemId = 7})));
    // After the pick-up 4095 items lie, so the next drop brings the count back to 4096 without
    // passing the limit.
    context.sent.clear();
    feed(feature, context, one, bytesOf(encode(torches(1))));
    EXPECT_EQ(context.sent.size(), 2u);  // the DropResult and the GroundItemAdded
    EXPECT_EQ(feature.items().size(), testserver::limits::kGroundItemsKept);
    EXPECT_EQ(feature.items().begin()->first, 2u);
}

}  // namespace
}  // namespace kel::test
