// The ground-item handlers and the drop, move and pick-up steps, outside any network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "world/ground_items.h"

namespace kel::test {
namespace {

// Writes the uint16 length and then the bytes, with no upper limit on the text, so a test can
// build a string longer than the handler accepts. The length is cut to 16 bits, so a text over
// 65535 bytes would no longer match its prefix.
void str16(Writer& w, const std::string& text) {
    w.writeU16(static_cast<uint16_t>(text.size()));
    w.writeRaw(text.data(), text.size());
}

// A server message as the bot receives it; `cut` drops that many bytes from its end.
template <class Message>
std::vector<uint8_t> packet(const Message& m, size_t cut = 0) {
    auto bytes = bytesOf(encode(m));
    // `cut` must not exceed the message size: the subtraction is unsigned and would wrap to a huge
    // length for resize.
    bytes.resize(bytes.size() - cut);
    return bytes;
}

// `flags` and `velocity` are set independently, so a case can announce a flying item and still
// leave the velocity out.
std::vector<uint8_t> added(uint32_t id, const std::string& instance, int32_t amount, Vec3 at, uint16_t droppedBy,
                           uint8_t flags, bool velocity, size_t cut = 0) {
    return packet(GroundItemAdded{.item = {.itemId = id,
                                           .instance = instance,
                                           .amount = amount,
                                           .position = at,
                                           .rotation = {0.0f, 90.0f, 0.0f},
                                           .droppedBy = droppedBy},
                                  .flags = flags,
                                  .velocity = velocity ? std::optional<Vec3>({100.0f, 0.0f, 200.0f}) : std::nullopt},
                  cut);
}

// GroundItemAdded with an instance name longer than the layout ever writes.
std::vector<uint8_t> addedWithLongInstance() {
    Writer w(msg::GroundItemAdded);
    w.writeU32(8);
    // 129 is one above the 128 bytes the handler accepts. The fields after it are all written, so
    // the length of the name is what gets the message dropped.
    str16(w, std::string(129, 'i'));
    w.writeU32(1);
    w.writeVec3(0.0f, 0.0f, 0.0f);
    w.writeVec3(0.0f, 90.0f, 0.0f);
    w.writeU16(2);
    w.writeU8(0);
    return bytesOf(w);
}

std::vector<uint8_t> moved(uint32_t id, Vec3 at, int32_t amount, size_t cut = 0) {
    return packet(GroundItemMoved{.itemId = id, .position = at, .rotation = {1.0f, 2.0f, 3.0f}, .amount = amount}, cut);
}

std::vector<uint8_t> removed(uint32_t id, uint8_t reason, uint16_t player, size_t cut = 0) {
    return packet(GroundItemRemoved{.itemId = id, .reason = reason, .playerId = player}, cut);
}

std::vector<uint8_t> dropResult(uint32_t number, uint32_t id, uint8_t refused, size_t cut = 0) {
    return packet(DropResult{.dropNumber = number, .itemId = id, .refused = refused}, cut);
}

std::vector<uint8_t> takeResult(uint32_t id, uint8_t result, size_t cut = 0) {
    return packet(TakeResult{.itemId = id, .result = result}, cut);
}

std::vector<uint8_t> pickUpBytes(uint32_t id) { return packet(PickUpItem{.itemId = id}); }

TEST(GroundItemHandlers, LogTheirLinesAndNothingForShortMessages) {
    // What one packet should leave behind in a bot that takes items: its log line and the work
    // scheduled for a later tick. An empty line means the message is ignored, and then nothing may
    // be scheduled either.
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
        size_t pickUps;       // scheduled with --take
        uint32_t moveItemId;  // armed by a DropResult
    };
    // Positions are logged rounded to the nearest integer: (1.4, -2.6, 100) gives (1, -3, 100). A
    // dropper of 0xFFFF means nobody and shows as -1. Bit 0 of the flags announces the velocity:
    // 0xFE sets every other bit and is read without one, while flags 1 with no velocity bytes is
    // too short and is ignored.
    const Case cases[] = {
        {"added", added(7, "ItMw_1H_Torch", 5, {1.4f, -2.6f, 100}, 3, 0, false),
         "[Bot1] ground item 7: ItMw_1H_Torch x5 at (1, -3, 100) dropped by 3\n", 1, 0},
        {"added by nobody, flying", added(8, "ItFo_Apple", -2, {0, 0, 0}, 0xFFFF, 1, true),
         "[Bot1] ground item 8: ItFo_Apple x-2 at (0, 0, 0) dropped by -1 - flying\n", 1, 0},
        {"other flag bits carry no velocity", added(9, "ItFo_Apple", 1, {0, 0, 0}, 2, 0xFE, false),
         "[Bot1] ground item 9: ItFo_Apple x1 at (0, 0, 0) dropped by 2\n", 1, 0},
        {"added, cut inside the velocity", added(8, "ItFo_Apple", 1, {0, 0, 0}, 2, 1, true, 1), "", 0, 0},
        {"added, flying without velocity", added(8, "ItFo_Apple", 1, {0, 0, 0}, 2, 1, false), "", 0, 0},
        {"added, no flags", added(8, "ItFo_Apple", 1, {0, 0, 0}, 2, 0, false, 1), "", 0, 0},
        {"added, instance over 128 bytes", addedWithLongInstance(), "", 0, 0},
        {"moved", moved(7, {10.4f, 20.6f, -1}, -3), "[Bot1] ground item 7: now at (10, 21, -1) x-3\n", 0, 0},
        {"moved, short", moved(7, {10, 20, 0}, 3, 1), "", 0, 0},
        {"taken", removed(7, 1, 4), "[Bot1] ground item 7 gone: taken by 4\n", 0, 0},
        {"destroyed", removed(7, 2, 4), "[Bot1] ground item 7 gone: destroyed\n", 0, 0},
        {"out of range", removed(7, 3, 4), "[Bot1] ground item 7 gone: out of range\n", 0, 0},
        {"reason 0 is out of range too", removed(7, 0, 0), "[Bot1] ground item 7 gone: out of range\n", 0, 0},
        {"removed without player id", removed(7, 1, 4, 2), "", 0, 0},
        {"drop with item", dropResult(4, 9, 0), "[Bot1] drop 4 -> ground item 9\n", 0, 9},
        {"drop refused", dropResult(4, 0, 1), "[Bot1] drop 4 -> ground item 0 (refused - back to the inventory)\n", 0, 0},
        {"drop removed by a script", dropResult(4, 0, 0), "[Bot1] drop 4 -> ground item 0 (removed by a script)\n", 0,
         0},
        {"drop result, short", dropResult(4, 9, 0, 1), "", 0, 0},
        {"take ok", takeResult(9, 1), "[Bot1] take 9: ok\n", 0, 0},
        {"take refused", takeResult(9, 0), "[Bot1] take 9: REFUSED (out of the inventory again)\n", 0, 0},
        {"take result, short", takeResult(9, 1, 1), "", 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh bot, so an armed move or a pending pick-up cannot carry over into
        // the next one.
        BotHarness h;
        h.settings.groundItems.takeItems = true;
        h.receive(c.packet, 40'000);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_EQ(h.bot.groundItems.pendingPickUps.size(), c.pickUps) << c.what;
        EXPECT_EQ(h.bot.groundItems.moveItemId, c.moveItemId) << c.what;
        // The move is due 1000 ms after the DropResult: 40'000 + 1'000 = 41'000. Without an item
        // to move, the due time stays 0.
        EXPECT_EQ(h.bot.groundItems.moveItemDueMs, c.moveItemId ? 41'000u : 0u) << c.what;
        // The handlers log and schedule; sending is left to the ticks, so nothing may go out yet.
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

TEST(DropTick, ThrowsTheItemOnceTwoSecondsAfterEnteringAboveItsPoint) {
    for (const int32_t amount : {1, 5, -1}) {
        BotHarness h;
        h.settings.groundItems.dropItem = "ItMw_1H_Torch";
        h.settings.groundItems.dropAmount = amount;
        h.bot.walk.centerX = 50.0f;
        h.bot.walk.angle = 0.7f;
        // Arming at 10'000 makes the drop due at 12'000. The tick runs one millisecond early,
        // exactly on time, and again much later to show that the drop does not repeat.
        armDrop(h.run, h.bot, 10'000);
        dropTick(h.run, h.bot, 11'999);
        EXPECT_TRUE(h.sink.packets.empty()) << amount;
        dropTick(h.run, h.bot, 12'000);
        dropTick(h.run, h.bot, 20'000);
        ASSERT_EQ(h.sink.packets.size(), 1u) << amount;
        Writer w(msg::DropItem);
        w.writeU32(1);
        str16(w, "ItMw_1H_Torch");
        // The amount travels as its 32-bit pattern: -1 goes out as 0xFFFFFFFF, yet the log line
        // still shows -1.
        w.writeU32(static_cast<uint32_t>(amount));
        // The point lies 300 units from the walk centre at the current angle, raised by 100. With
        // centre 50 and angle 0.7 that is about (279.5, 193.3, 100).
        w.writeVec3(50.0f + std::cos(0.7f) * 300.0f, std::sin(0.7f) * 300.0f, 100.0f);
        w.writeVec3(0, 0, 0);
        w.writeVec3(100.0f, 0.0f, 200.0f);
        w.writeU8(0);
        EXPECT_EQ(h.sink.packets[0].bytes, bytesOf(w)) << amount;
        EXPECT_EQ(h.log(), "[Bot1] throws ItMw_1H_Torch x" + std::to_string(amount) + "\n") << amount;
    }
}

TEST(MoveTick, MovesTheDroppedItemASecondAfterTheDropResultOnce) {
    BotHarness h;  // no --drop: a DropResult from the server is enough
    h.bot.walk.angle = 1.0f;
    // The accepted result arms the move for 31'000, so the tick at 30'999 must stay silent and the
    // one at 40'000 must not send it again.
    h.receive(dropResult(1, 42, 0), 30'000);
    moveTick(h.run, h.bot, 30'999);
    EXPECT_TRUE(h.sink.packets.empty());
    moveTick(h.run, h.bot, 31'000);
    moveTick(h.run, h.bot, 40'000);
    ASSERT_EQ(h.sink.packets.size(), 1u);
    Writer w(msg::MoveGroundItem);
    w.writeU32(42);
    // The target is the bot's point on its circle shifted by 150 along x, at height 0: about
    // (312.1, 252.4, 0) for angle 1.
    w.writeVec3(std::cos(1.0f) * 300.0f + 150.0f, std::sin(1.0f) * 300.0f, 0.0f);
    w.writeVec3(0.0f, 45.0f, 90.0f);
    EXPECT_EQ(h.sink.packets[0].bytes, bytesOf(w));
    // The id stays set after the move has gone out, so a non-zero moveItemId does not mean that a
    // move is still pending.
    EXPECT_EQ(h.bot.groundItems.moveItemId, 42u);

    // A later DropResult replaces the item and arms the move again; a refused one does not.
    h.receive(dropResult(2, 0, 1), 50'000);
    moveTick(h.run, h.bot, 60'000);
    EXPECT_EQ(h.sink.packets.size(), 1u);
    // The clock is passed in by the test, so it may step back to 50'000 here; the new move is due
    // at 51'000.
    h.receive(dropResult(3, 43, 0), 50'000);
    moveTick(h.run, h.bot, 51'000);
    ASSERT_EQ(h.sink.packets.size(), 2u);
    // Byte 0 is the message type, so byte 1 is the lowest byte of the little-endian item id.
    EXPECT_EQ(h.sink.packets[1].bytes[1], 43);
}

TEST(PickUpTick, DueItemsGoOutTogetherInAnnounceOrderDuplicatesIncluded) {
    BotHarness h;
    h.settings.groundItems.takeItems = true;
    // Each pick-up is due a second after its announcement: 11'000, 11'400, 11'500 and 13'000. Item
    // 5 is announced twice and must be queued twice, since the list does not merge equal ids.
    h.receive(added(5, "A", 1, {}, 1, 0, false), 10'000);
    h.receive(added(6, "B", 1, {}, 1, 0, false), 10'400);
    h.receive(added(5, "A", 1, {}, 1, 0, false), 10'500);
    h.receive(added(7, "C", 1, {}, 1, 0, false), 12'000);
    // Drops the announcement lines, so the log compared below holds just what the tick writes.
    h.logSink.text.clear();
    pickUpTick(h.run, h.bot, 10'999);
    EXPECT_TRUE(h.sink.packets.empty());
    // A pick-up due exactly now counts as due, so the second item 5 goes out here while item 7
    // waits.
    pickUpTick(h.run, h.bot, 11'500);
    EXPECT_EQ(h.log(),
              "[Bot1] picks up ground item 5\n"
              "[Bot1] picks up ground item 6\n"
              "[Bot1] picks up ground item 5\n");
    EXPECT_EQ(h.sink.packets.size(), 3u);
    ASSERT_EQ(h.bot.groundItems.pendingPickUps.size(), 1u);
    EXPECT_EQ(h.bot.groundItems.pendingPickUps[0].itemId, 7u);
    pickUpTick(h.run, h.bot, 13'000);
    std::vector<std::vector<uint8_t>> sent;
    for (const SentPacket& p : h.sink.packets) sent.push_back(p.bytes);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{pickUpBytes(5), pickUpBytes(6), pickUpBytes(5),
                                                       pickUpBytes(7)}));
    EXPECT_TRUE(h.bot.groundItems.pendingPickUps.empty());

    // Without the take setting an announcement schedules nothing.
    BotHarness noTake;
    noTake.receive(added(5, "A", 1, {}, 1, 0, false), 10'000);
    EXPECT_TRUE(noTake.bot.groundItems.pendingPickUps.empty());
}

TEST(PickUpTick, AFloodingServerCannotGrowTheListBeyondItsBound) {
    BotHarness h;
    h.settings.groundItems.takeItems = true;
    auto& list = h.bot.groundItems.pendingPickUps;
    // Starts one entry short of the bound, so the next announcement fills the list and the one
    // after it finds it full.
    list.assign(GroundItemsState::kMaxPendingPickUps - 1, PendingPickUp{1, 11'000});
    h.receive(added(2, "A", 1, {}, 1, 0, false), 10'000);
    h.receive(added(3, "A", 1, {}, 1, 0, false), 10'000);
    ASSERT_EQ(list.size(), GroundItemsState::kMaxPendingPickUps);
    // When the list is full the newcomer is dropped: item 2 stays last and item 3 pushes nothing
    // out.
    EXPECT_EQ(list.back().itemId, 2u);
    // Both announcements are still logged.
    EXPECT_NE(h.log().find("[Bot1] ground item 3: A x1"), std::string::npos);
    // All entries are due at 11'000 and leave in a single tick, which sends the whole backlog
    // without a limit per turn.
    pickUpTick(h.run, h.bot, 11'000);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(h.sink.packets.size(), GroundItemsState::kMaxPendingPickUps);
}

}  // namespace
}  // namespace kel::test
