// Player actions and ground items of the real kel_bot against the stand-in server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/layout.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/play.h"

namespace kel::test {
namespace {

using testserver::Event;

// Runs the real bot program as a child process against a live server and checks the bytes, the
// arrival times and the printed lines. The server's recorded events are read while the bot runs or
// after it ends; the bot's output is read after waiting for its exit, so that it is complete.
// Expected packets are mostly built by hand, so that they do not lean on the encoder. Time windows
// are wide because processes and sockets do not keep exact time. The last test starts the server
// program as a child process too.
std::vector<std::unique_ptr<testserver::Feature>> play(bool groundItems) {
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::PlayFeature>(groundItems));
    return features;
}

// The types of the reliable channel-0 messages of one client, in arrival order.
std::vector<uint8_t> channelZeroTypes(const LiveServer& live, uint32_t client) {
    std::vector<uint8_t> types;
    // Sent events, other channels and other clients are passed over. The check for empty bytes
    // must come before the first byte is read as the type.
    for (const Event& e : live.server.events()) {
        if (e.kind == Event::Kind::Receive && e.client == client && e.channel == 0 && !e.bytes.empty())
            types.push_back(e.bytes[0]);
    }
    return types;
}

// Compares whole lines, so a line with anything added at its end is not counted.
size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<uint8_t> str16(const std::string& s) {
    // The length goes first as two bytes, low byte first: the 12 characters of "Message.Door" give
    // 12, 0. A text longer than 65535 bytes would not fit this length.
    std::vector<uint8_t> out{static_cast<uint8_t>(s.size() & 0xFF), static_cast<uint8_t>(s.size() >> 8)};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

std::string position(const Vec3& v) {
    // Large enough for any finite floats: three numbers of up to 40 characters, 6 for brackets and
    // separators and the closing zero make 127.
    char text[128];
    // Rounds to whole numbers as the bot's own lines do, so the two texts can be compared although
    // the positions may have fractions.
    std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f)", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    return text;
}

TEST(PlayerActionsLive, SkillsAndSleepFollowEveryEntryTheChatLineGoesOutOnce) {
    LiveServer live({}, play(false));
    // The empty element in "22,,23" has to be skipped, as the message below holds just two skills.
    // The dropped link makes the bot enter the world a second time within its run.
    BotProcess bot({"--port", live.port(), "--chat", "hello", "--chat-at", "1", "--skills", "22,,23", "--sleep", "0.5",
                    "--drop-link", "3:1", "--seconds", "8"});
    // The second EnterWorld comes from the new link, so this waits through the link drop and the
    // reconnect.
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 2, 10000));
    ASSERT_TRUE(live.waitForCount(msg::Sleep, 2, 5000));
    EXPECT_EQ(bot.wait(15000), 0);

    const auto entries = live.received(msg::EnterWorld);
    const auto first = live.server.clients().front();
    // Player id and skill count are two bytes each, low byte first. The same bytes are expected
    // after both entries, so the player id must survive the reconnect.
    const std::vector<uint8_t> skills{msg::Skills, static_cast<uint8_t>(first.playerId), 0, 2, 0, 22, 23};
    const std::vector<uint8_t> sleep{msg::Sleep, 0x00, 0x00, 0x00, 0x3f};  // 0.5f
    for (const Event& entry : entries) {
        const auto types = channelZeroTypes(live, entry.client);
        const auto at = std::find(types.begin(), types.end(), msg::EnterWorld);
        // Stops here if fewer than three messages follow, because at + 3 below would otherwise run
        // past the end. A missing EnterWorld gives distance 0 and stops as well.
        ASSERT_GE(std::distance(at, types.end()), 3);
        EXPECT_EQ(std::vector<uint8_t>(at, at + 3), (std::vector<uint8_t>{msg::EnterWorld, msg::Skills, msg::Sleep}));
        EXPECT_EQ(live.received(msg::Skills, entry.client).at(0).bytes, skills);
        EXPECT_EQ(live.received(msg::Sleep, entry.client).at(0).bytes, sleep);
    }

    // One chat line, about a second after the first entry, not repeated on the second link.
    const auto chats = live.received(msg::Chat);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].bytes, (std::vector<uint8_t>{msg::Chat, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
    // The second link has a client number of its own, so this shows that the chat went out on the
    // first one.
    EXPECT_EQ(chats[0].client, entries[0].client);
    // The difference is unsigned: a chat that arrived before the entry would wrap to a huge number
    // and fail the upper bound.
    const uint64_t chatAfter = chats[0].ms - entries[0].ms;
    EXPECT_GE(chatAfter, 700u);
    EXPECT_LT(chatAfter, 3000u);

    const auto lines = live.server.logLines();
    EXPECT_EQ(count(lines, "Bot says 'hello'"), 1u);
    EXPECT_EQ(count(lines, "Bot reports skills [22,23] for character 1"), 2u);
    EXPECT_EQ(count(lines, "Bot sleeps 0.5 hours"), 2u);
}

TEST(PlayerActionsLive, ChatLobbyMarkAndEmptyChat) {
    // One server serves all the rows, so its events add up and each row has to count from where
    // the last one ended.
    LiveServer live({}, play(false));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::vector<uint8_t>> chats;
        std::vector<std::string> serverLines;
    };
    // With the lobby mark one more byte, 1, follows the text; without it nothing follows. A text
    // starting with a slash goes out unchanged. An empty text sends no message, even with the
    // lobby mark.
    const Case cases[] = {
        {{"--chat", "hi", "--chat-lobby"}, {{msg::Chat, 2, 0, 'h', 'i', 1}}, {"Bot says 'hi' to the lobby"}},
        {{"--chat", "/w", "--chat-at", "0"}, {{msg::Chat, 2, 0, '/', 'w'}}, {"Bot says '/w'"}},
        {{"--chat", "", "--chat-lobby"}, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Taken before the bot starts, so that the chats of earlier rows can be skipped below.
        const size_t before = live.received(msg::Chat).size();
        const size_t entriesBefore = live.received(msg::EnterWorld).size();
        EXPECT_EQ(runBot(args).exitCode, 0);
        // Proves that the bot did enter the world. Without this the empty chat row would also pass
        // for a bot that never connected.
        ASSERT_EQ(live.received(msg::EnterWorld).size(), entriesBefore + 1);
        std::vector<std::vector<uint8_t>> chats;
        const auto received = live.received(msg::Chat);
        for (size_t i = before; i < received.size(); ++i) chats.push_back(received[i].bytes);
        EXPECT_EQ(chats, c.chats) << c.args[1];
    }
    const auto lines = live.server.logLines();
    std::vector<std::string> said;
    // rfind with position 0 tests whether the line starts with the text.
    for (const auto& line : lines)
        if (line.rfind("Bot says", 0) == 0) said.push_back(line);
    // The list covers the whole test, so it also shows that the empty chat left no line on the
    // server.
    EXPECT_EQ(said, (std::vector<std::string>{"Bot says 'hi' to the lobby", "Bot says '/w'"}));
}

// Builds the whole record by hand: type, kind 1, six texts with their lengths, the value and a
// zero tail byte. The first and the last text are empty but still take two length bytes each.
std::vector<uint8_t> gateCall(float value) {
    std::vector<uint8_t> out{msg::WorldCall, 1};
    for (const char* text : {"", "Message.Door", "MainDoorEntranceOldCamp", "m_CurrentSection",
                             "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233", ""}) {
        const auto s = str16(text);
        out.insert(out.end(), s.begin(), s.end());
    }
    // The Writer begins with a type byte, which is not wanted in the middle of a record. It gets a
    // dummy 0 that is left out when the float's bytes are copied.
    Writer w(0);
    w.writeF32(value);
    out.insert(out.end(), w.bytes().begin() + 1, w.bytes().end());
    out.push_back(0);
    return out;
}

TEST(PlayerActionsLive, GateTurnsThroughItsPositionsOneSecondApart) {
    LiveServer live({}, play(false));
    BotProcess bot({"--port", live.port(), "--gate", "3,2,1,0", "--gate-every", "1", "--seconds", "8"});
    ASSERT_TRUE(live.waitForCount(msg::WorldCall, 4, 12000));
    const uint64_t entered = live.received(msg::EnterWorld).at(0).ms;
    const auto calls = live.received(msg::WorldCall);
    const float values[] = {3, 2, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].bytes, gateCall(values[i])) << i;
        EXPECT_TRUE(calls[i].reliable);
        // The first position is due about two seconds after entering and each further one a second
        // later. For the last, i = 3, the window runs from 4500 to 7000 ms.
        const uint64_t after = calls[i].ms - entered;
        EXPECT_GE(after, 1500u + 1000u * i) << i;
        EXPECT_LT(after, 4000u + 1000u * i) << i;
        // The windows above overlap, so two calls at 2600 ms would both pass them. The gap between
        // neighbours rules that out.
        if (i > 0) {
            EXPECT_GE(calls[i].ms - calls[i - 1].ms, 800u) << i;
        }
    }
    // Counting again after the bot has ended shows that the list of positions does not start over
    // in the remaining run time.
    EXPECT_EQ(bot.wait(15000), 0);
    EXPECT_EQ(live.received(msg::WorldCall).size(), 4u);
    std::vector<std::string> gateLines;
    // The closing bracket in the search text ties "gate" to the start of the message, right behind
    // the bot's name tag.
    for (const auto& line : splitLines(bot.output()))
        if (line.find("] gate ") != std::string::npos) gateLines.push_back(line);
    EXPECT_EQ(gateLines, (std::vector<std::string>{"[Bot] gate MainDoorEntranceOldCamp -> position 3",
                                                   "[Bot] gate MainDoorEntranceOldCamp -> position 2",
                                                   "[Bot] gate MainDoorEntranceOldCamp -> position 1",
                                                   "[Bot] gate MainDoorEntranceOldCamp -> position 0"}));
    EXPECT_EQ(count(live.server.logLines(),
                    "Bot world call: kind 1 '' Message.Door MainDoorEntranceOldCamp m_CurrentSection = 2 user "
                    "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233"),
              1u);
}

// The position is the one part that differs between bots; the rest is fixed by the --drop argument
// and the throw itself. A test decodes the position from a received packet, rebuilds the packet
// here and so checks all its other bytes.
std::vector<uint8_t> dropItemBytes(const Vec3& at) {
    Writer w(msg::DropItem);
    w.writeU32(1);
    w.writeString("ItMw_1H_Torch", 128);
    w.writeU32(5);
    w.writeVec3(at.x, at.y, at.z);
    w.writeVec3(0, 0, 0);
    w.writeVec3(100, 0, 200);
    w.writeU8(0);
    return bytesOf(w);
}

// Works like dropItemBytes: id and position come from the caller, the rotation (0, 45, 90) is what
// the bot is expected to send.
std::vector<uint8_t> moveBytes(uint32_t id, const Vec3& at) {
    Writer w(msg::MoveGroundItem);
    w.writeU32(id);
    w.writeVec3(at.x, at.y, at.z);
    w.writeVec3(0, 45, 90);
    return bytesOf(w);
}

// Two bots throw torches; each item is moved by its dropper and picked up by both bots, of which one gets it.
TEST(GroundItemsLive, DropMoveAndTakeBetweenTwoBots) {
    LiveServer live({}, play(true));
    BotProcess bots({"--port", live.port(), "--count", "2", "--drop", "ItMw_1H_Torch:5", "--take", "--seconds", "8"});
    // Two bots each try both items, which makes four pick-ups.
    ASSERT_TRUE(live.waitForCount(msg::PickUpItem, 4, 12000));
    EXPECT_EQ(bots.wait(15000), 0);
    const std::string out = bots.output();
    const auto lines = splitLines(out);

    // Item ids follow the order in which the server received the drops.
    std::map<uint32_t, uint32_t> itemOf;  // client -> its item
    std::map<uint32_t, uint64_t> droppedAt;  // item -> when the server received its drop
    for (const Event& e : live.received(msg::DropItem)) {
        // The map's size before the insertion gives the next id: the first drop gets 0 + 1 = 1,
        // the second 2.
        const uint32_t id = static_cast<uint32_t>(itemOf.size() + 1);
        itemOf[e.client] = id;
        droppedAt[id] = e.ms;
    }
    // Two entries mean that two different clients dropped something, which the lookups below need.
    ASSERT_EQ(itemOf.size(), 2u) << out;

    for (int n = 1; n <= 2; ++n) {
        const std::string name = "Bot" + std::to_string(n);
        const auto info = live.server.clientNamed(name);
        ASSERT_TRUE(info.has_value());
        const uint32_t client = info->client;
        const uint32_t item = itemOf.at(client);
        // The circle centres lie 50 apart along x: 0 for Bot1 and 50 for Bot2.
        const float centerX = 50.0f * static_cast<float>(n - 1);
        SCOPED_TRACE(name);

        // The throw: about 2 s after entering, from the bot's point on its circle, 100 up.
        const auto drops = live.received(msg::DropItem, client);
        ASSERT_EQ(drops.size(), 1u);
        const auto drop = decode<DropItem>(drops[0].bytes);
        EXPECT_EQ(drops[0].bytes, dropItemBytes(drop.position));
        EXPECT_EQ(drop.position.z, 100.0f);
        // The bot's place on its circle is not known, so its distance from the centre is checked
        // instead. For Bot2 a throw from (350, 0) gives 350 - 50 = 300.
        EXPECT_NEAR(std::hypot(drop.position.x - centerX, drop.position.y), 300.0f, 0.01f);
        const uint64_t throwAfter = drops[0].ms - live.received(msg::EnterWorld, client).at(0).ms;
        EXPECT_GE(throwAfter, 1500u);
        EXPECT_LT(throwAfter, 4000u);

        // The move of its own item, a second after the DropResult, 150 to the side on the ground.
        const auto moves = live.received(msg::MoveGroundItem, client);
        ASSERT_EQ(moves.size(), 1u);
        const auto move = decode<MoveGroundItem>(moves[0].bytes);
        EXPECT_EQ(moves[0].bytes, moveBytes(item, move.position));
        EXPECT_EQ(move.position.z, 0.0f);
        // The sideways step and the centre are taken off before measuring, so the same circle must
        // come out. For Bot2 a move to (500, 0) gives 500 - 150 - 50 = 300.
        EXPECT_NEAR(std::hypot(move.position.x - 150.0f - centerX, move.position.y), 300.0f, 0.01f);
        EXPECT_GE(moves[0].ms - drops[0].ms, 700u);
        EXPECT_LT(moves[0].ms - drops[0].ms, 3000u);

        // Both items picked up, in the order announced, a second after each announcement.
        const auto pickUps = live.received(msg::PickUpItem, client);
        ASSERT_EQ(pickUps.size(), 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(pickUps[i].bytes, (std::vector<uint8_t>{msg::PickUpItem, static_cast<uint8_t>(i + 1), 0, 0, 0}));
            // The server announces an item when it receives the drop, so that time stands in for
            // the time of the announcement.
            EXPECT_GE(pickUps[i].ms - droppedAt.at(i + 1), 700u);
            EXPECT_LT(pickUps[i].ms - droppedAt.at(i + 1), 3000u);
        }

        const std::string tag = "[" + name + "] ";
        EXPECT_EQ(count(lines, tag + "throws ItMw_1H_Torch x5"), 1u);
        // The server counts drops across both bots. As neither drop was refused, the drop number
        // equals the item id, also for the bot that dropped second.
        EXPECT_EQ(count(lines, tag + "drop " + std::to_string(item) + " -> ground item " + std::to_string(item)), 1u);
        for (const auto& [dropper, id] : itemOf) {
            const auto dropped = decode<DropItem>(live.received(msg::DropItem, dropper).at(0).bytes);
            // Client numbers start at 1 and the list at 0, so this relies on the clients being
            // listed in the order of their numbers.
            const uint16_t by = live.server.clients().at(dropper - 1).playerId;
            EXPECT_EQ(count(lines, tag + "ground item " + std::to_string(id) + ": ItMw_1H_Torch x5 at " +
                                       position(dropped.position) + " dropped by " + std::to_string(by) +
                                       " - flying"),
                      1u)
                << out;
            EXPECT_EQ(count(lines, tag + "picks up ground item " + std::to_string(id)), 1u);
        }
    }
    // Each item: one bot takes it, the other is refused, and both hear who took it.
    for (uint32_t id = 1; id <= 2; ++id) {
        const std::string take = "take " + std::to_string(id) + ": ";
        size_t ok = 0, refused = 0;
        std::string taker;
        for (const auto& line : lines) {
            // Cuts the name out of the tag, "Bot1" from "[Bot1] take 1: ok". This fits names of
            // exactly four characters, so more than nine bots would need another way.
            if (line.find(take + "ok") != std::string::npos) ++ok, taker = line.substr(1, 4);
            if (line.find(take + "REFUSED (out of the inventory again)") != std::string::npos) ++refused;
        }
        EXPECT_EQ(ok, 1u) << out;
        EXPECT_EQ(refused, 1u) << out;
        const auto takerInfo = live.server.clientNamed(taker);
        ASSERT_TRUE(takerInfo.has_value()) << taker;
        // The removal names the taker by player id, so the name found in the output is first
        // looked up on the server.
        const std::string gone = "ground item " + std::to_string(id) + " gone: taken by " +
                                 std::to_string(takerInfo->playerId);
        EXPECT_EQ(count(lines, "[Bot1] " + gone), 1u) << out;
        EXPECT_EQ(count(lines, "[Bot2] " + gone), 1u) << out;
    }
}

// What a server announces: every line, and a pick-up for each announcement that could be read.
TEST(GroundItemsLive, ScriptedAnnouncementsAndResults) {
    // Started without the play feature, so the ground item messages the bot sees are the ones this
    // test sends.
    LiveServer live;
    BotProcess bot({"--port", live.port(), "--name", "S", "--take", "--seconds", "6"});
    const uint32_t id = live.clientId("S");
    ASSERT_NE(id, 0u);
    // The script is sent after the welcome, when the bot has got through its handshake.
    ASSERT_TRUE(bot.waitForOutput("[S] welcome", 5000));

    GroundItemAdded apple;
    // No dropper is set, which the bot prints as "dropped by -1".
    apple.item = {.itemId = 77, .instance = "ItFo_Apple", .amount = 3, .position = {1, 2, 3}};
    GroundItemAdded flying = apple;
    flying.item.itemId = 78;
    flying.flags = GroundItemAdded::kFlying;
    flying.velocity = Vec3{0, 0, 50};
    auto cut = bytesOf(encode(flying));
    cut.pop_back();  // inside the velocity: no line and no pick-up
    // The apple is announced twice on purpose: repeated announcements are not merged, so two lines
    // and two pick-ups follow. Of the two drop results the accepted one leads to a move and the
    // refused one does not. Item 77 is removed before its pick-ups are due, yet they are still
    // sent.
    const std::vector<std::vector<uint8_t>> packets = {
        bytesOf(encode(apple)),
        bytesOf(encode(apple)),
        cut,
        bytesOf(encode(DropResult{.dropNumber = 3, .itemId = 42})),
        bytesOf(encode(DropResult{.dropNumber = 4, .itemId = 0, .refused = 1})),
        bytesOf(encode(GroundItemMoved{.itemId = 77, .position = {4, 5, 6}, .amount = 3})),
        bytesOf(encode(GroundItemRemoved{.itemId = 77, .reason = 3})),
        bytesOf(encode(TakeResult{.itemId = 77, .result = 0})),
    };
    // Read before the first send, so the delays measured from it include the way to the bot.
    const uint64_t sentAt = testserver::steadyMs();
    for (const auto& p : packets) live.server.send(id, p);

    ASSERT_TRUE(live.waitForCount(msg::PickUpItem, 2, 6000));
    ASSERT_TRUE(live.waitForCount(msg::MoveGroundItem, 1, 6000));
    const auto pickUps = live.received(msg::PickUpItem);
    for (const Event& e : pickUps) {
        // Both pick-ups name item 77. The shortened announcement of item 78 leads to none.
        EXPECT_EQ(e.bytes, (std::vector<uint8_t>{msg::PickUpItem, 77, 0, 0, 0}));
        EXPECT_GE(e.ms - sentAt, 700u);
        EXPECT_LT(e.ms - sentAt, 3000u);
    }
    const Event move = live.received(msg::MoveGroundItem).at(0);
    // The move is for item 42, the one the accepted DropResult named.
    EXPECT_EQ(decode<MoveGroundItem>(move.bytes).itemId, 42u);
    EXPECT_GE(move.ms - sentAt, 700u);
    EXPECT_LT(move.ms - sentAt, 3000u);

    EXPECT_EQ(bot.wait(15000), 0);
    // Repeats the counts after the bot's exit, to catch pick-ups or moves that came later than the
    // waits above.
    EXPECT_EQ(live.received(msg::PickUpItem).size(), 2u);
    EXPECT_EQ(live.received(msg::MoveGroundItem).size(), 1u);
    const std::string out = bot.output();
    // The lines follow the order of the packets. The pick-up lines come last because they wait
    // about a second, while the results are printed on arrival.
    const std::string expected =
        "[S] ground item 77: ItFo_Apple x3 at (1, 2, 3) dropped by -1\n"
        "[S] ground item 77: ItFo_Apple x3 at (1, 2, 3) dropped by -1\n"
        "[S] drop 3 -> ground item 42\n"
        "[S] drop 4 -> ground item 0 (refused - back to the inventory)\n"
        "[S] ground item 77: now at (4, 5, 6) x3\n"
        "[S] ground item 77 gone: out of range\n"
        "[S] take 77: REFUSED (out of the inventory again)\n"
        "[S] picks up ground item 77\n"
        "[S] picks up ground item 77\n"
        "kel_bot finished\n";
    // Skips the connection lines, then compares everything up to the end, so an extra line
    // anywhere after this point fails the test.
    const size_t start = out.find("[S] ground item");
    ASSERT_NE(start, std::string::npos) << out;
    EXPECT_EQ(out.substr(start), expected);
}

// The kel_testserver program as the README runs it: logging always, ground items with --ground-items.
TEST(GroundItemsLive, TestServerProgramWithAndWithoutGroundItems) {
    for (const bool groundItems : {true, false}) {
        SCOPED_TRACE(groundItems);
        // Each run looks for a free port of its own, so the second server does not depend on the
        // first one's port being released.
        const std::string port = std::to_string(freeUdpPort());
        std::vector<std::string> args = {"--port", port};
        if (groundItems) args.push_back("--ground-items");
        // The third argument makes the same process helper start the server program instead of the
        // bot.
        BotProcess server(args, {0, 0}, KEL_TESTSERVER_BINARY);
        // The bot must not start before the server listens.
        ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 5000));
        const RunResult r = runBot({"--port", port, "--chat", "hello", "--drop", "ItMw_1H_Torch:5", "--take",
                                    "--seconds", "5"});
        EXPECT_EQ(r.exitCode, 0);
        // The server runs until it is interrupted, and must take that as a normal end with exit
        // code 0. Its output is read after that.
        server.interrupt();
        EXPECT_EQ(server.wait(5000), 0);
        const std::string log = server.output();
        // The line breaks on both sides make this match a complete line.
        EXPECT_NE(log.find("\nBot says 'hello'\n"), std::string::npos) << log;
        const size_t thrown = log.find("\nBot throws ItMw_1H_Torch x5 at (");
        ASSERT_NE(thrown, std::string::npos) << log;
        // The match starts at the line break before the line. With that break at 40 and the next
        // at 60, the line starts at 41 and is 60 - 40 - 1 = 19 characters long.
        const std::string throwLine = log.substr(thrown + 1, log.find('\n', thrown + 1) - thrown - 1);
        if (groundItems) {
            EXPECT_NE(throwLine.find(" velocity (100, 0, 200) -> ground item 1"), std::string::npos) << log;
            EXPECT_NE(log.find("\nBot picks up ground item 1\n"), std::string::npos) << log;
            for (const char* line : {"[Bot] drop 1 -> ground item 1\n", "[Bot] take 1: ok\n",
                                     "[Bot] ground item 1 gone: taken by 1\n"})
                EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
        } else {
            // The line has to end at the velocity: without the switch the throw is logged, but no
            // outcome is added.
            EXPECT_TRUE(throwLine.ends_with(" velocity (100, 0, 200)")) << log;
            // Nothing is announced in this run, so --take finds nothing to pick up and the bot
            // prints no ground item line.
            EXPECT_EQ(r.out.find("ground item"), std::string::npos) << r.out;
        }
    }
    // Needs no interrupt: with --help the program prints its usage and ends by itself.
    BotProcess help({"--help"}, {0, 0}, KEL_TESTSERVER_BINARY);
    EXPECT_EQ(help.wait(5000), 0);
    EXPECT_NE(help.output().find("[--ground-items]"), std::string::npos) << help.output();
}

}  // namespace
}  // namespace kel::test
