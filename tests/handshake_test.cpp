// Hello, Welcome, Rejected, and the link drop with its return.
#include <gtest/gtest.h>

#include "identity/identity.h"
#include "protocol/catalogue.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

using testserver::Event;

// Length-prefixed text as raw bytes, low byte of the length first: "hi" becomes 02 00 68 69. The
// size must fit in 16 bits.
std::string str16(const std::string& s) {
    return std::string{static_cast<char>(s.size() & 0xFF), static_cast<char>(s.size() >> 8)} + s;
}

// Public key of "kel-bot|Bot", from the known-answer vectors.
const std::string kDefaultBotKey = "0c5b3f83b81e57ff639e45a10589801e55b825da60f2d24551968a912ad8c9e9";

std::string expectedHello(const std::string& name, const std::string& password, const std::string& tag,
                          const std::string& key) {
    // The explicit counts matter: built from a plain literal, the string would end at its first
    // zero byte and the zeros after it would be lost.
    return std::string("\x01\x0e\x00\x00\x00", 5) + str16("0.1.87-alpha") + str16(name) + str16(password) +
           std::string(8, '\0') + str16(tag) + str16("") + str16(key);
}

TEST(Hello, CarriesNameTagsTokenAndIdentityKeyByteForByte) {
    LiveServer live;
    // 70 characters are enough to tell the fields apart: the name goes out whole, the tag keeps
    // the first 60 characters after "bot-" (64 in all), and the key is derived from the full name.
    const std::string longName(70, 'n');
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, expectedHello("Bot", "", "bot-Bot", kDefaultBotKey)},
        {{"--password", "pw"}, expectedHello("Bot", "pw", "bot-Bot", kDefaultBotKey)},
        {{"--identity-salt", "pepper"}, expectedHello("Bot", "", "bot-Bot", publicKeyHex("pepper", "Bot"))},
        {{"--name", longName},
         expectedHello(longName, "", "bot-" + longName.substr(0, 60), publicKeyHex("kel-bot", longName))},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // One server serves all the cases and keeps what it received, so each case checks that
        // exactly one Hello was added.
        const size_t before = live.received(msg::Hello).size();
        runBot(args);
        const auto hellos = live.received(msg::Hello);
        // Must stop the test on failure, because back() below needs a non-empty list.
        ASSERT_EQ(hellos.size(), before + 1);
        EXPECT_EQ(asText(hellos.back().bytes), c.expected);
        EXPECT_TRUE(hellos.back().reliable);
        EXPECT_EQ(hellos.back().channel, 0);
    }
    // Shows that the salt really changes the key; otherwise the "pepper" case would pass even if
    // the option were ignored.
    EXPECT_NE(publicKeyHex("pepper", "Bot"), kDefaultBotKey);
}

// A Welcome body and what the bot should make of it. A token of 99 means the value set before the
// packet must survive.
struct WelcomeCase {
    const char* what;
    std::string body;  // after the type byte
    std::string line;
    bool coop;
    uint64_t token;
};

// Two little-endian uint16 values, player id 7 and 0x20 = 32 slots, then the server's name and its
// text.
std::string welcomeHead() { return std::string("\x07\x00\x20\x00", 4) + str16("Test") + str16("hi"); }
std::string flagsGroup(uint8_t flags) { return std::string{static_cast<char>(flags)} + std::string(5, '\0'); }
// The token's eight bytes, low byte first, read as 0x0000000200000001; 1e 00 is the 30 s reconnect
// time. Cutting the last byte makes the reader skip the whole group, token included.
std::string tokenGroup() { return std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x1e\x00", 10); }

TEST(Welcome, LogsItsVariantsAndKeepsTheTokenWithoutItsGroup) {
    // Flag 0x02 means resumed and 0x04 co-op, so 0x06 shows both. 0xF9 sets every bit but those
    // two and must show neither. The groups are optional from the end: what is absent leaves its
    // defaults, and even a body cut inside the head is logged with zeros and accepted.
    const WelcomeCase cases[] = {
        {"no optional groups", welcomeHead(), "[Bot1] welcome: id 7, 32 slots, server 'Test' hi (reconnect 0 s)\n",
         false, 99},
        {"flags without token", welcomeHead() + flagsGroup(0x04),
         "[Bot1] welcome: id 7, 32 slots, server 'Test' hi - CO-OP (lobbies) (reconnect 0 s)\n", true, 99},
        {"resumed and co-op", welcomeHead() + flagsGroup(0x06) + tokenGroup(),
         "[Bot1] welcome: id 7, 32 slots, server 'Test' hi - RESUMED (same slot) - CO-OP (lobbies) (reconnect 30 s)\n",
         true, 0x0000000200000001ULL},
        {"other bits ignored", welcomeHead() + flagsGroup(0xF9) + tokenGroup(),
         "[Bot1] welcome: id 7, 32 slots, server 'Test' hi (reconnect 30 s)\n", false, 0x0000000200000001ULL},
        {"token group one byte short", welcomeHead() + flagsGroup(0) + tokenGroup().substr(0, 9),
         "[Bot1] welcome: id 7, 32 slots, server 'Test' hi (reconnect 0 s)\n", false, 99},
        {"truncated", std::string("\x07", 1), "[Bot1] welcome: id 0, 0 slots, server ''  (reconnect 0 s)\n", false,
         99},
    };
    for (const WelcomeCase& c : cases) {
        BotHarness h;
        // A non-zero start value tells a token that was kept from one that was overwritten with 0.
        h.bot.reconnect.resumeToken = 99;
        std::vector<uint8_t> packet{msg::Welcome};
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        h.receive(packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_TRUE(h.bot.welcomed()) << c.what;
        EXPECT_EQ(h.bot.coopServer, c.coop) << c.what;
        EXPECT_EQ(h.bot.reconnect.resumeToken, c.token) << c.what;
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

TEST(Welcome, CoopServerStartsTheChatClockOnlyForBotsOutsideLobbies) {
    for (const char* action : {"none", "create", ""}) {
        BotHarness h;
        h.settings.lobby.lobbyAction = action;
        h.settings.actions.chatAtSeconds = 3;
        std::vector<uint8_t> packet{msg::Welcome};
        const std::string body = welcomeHead() + flagsGroup(0x04);
        packet.insert(packet.end(), body.begin(), body.end());
        h.receive(packet, 5000);
        // The chat is due at 5000 + 3 * 1000 = 8000 when the lobby action is "none"; for the other
        // actions the clock stays unset at 0. The std::string makes this a comparison of text, not
        // of pointers.
        EXPECT_EQ(h.bot.actions.chatDueMs, std::string(action) == "none" ? 8000u : 0u) << action;
    }
}

TEST(WelcomeLive, CoopServerWithoutTokenGroupKeepsTheBotOutOfTheWorld) {
    testserver::Options options;
    options.welcomeFlags = 0x06;
    // Leaves out the group that holds the token and the reconnect time, which is why the line ends
    // in "reconnect 0 s" although the flags say resumed.
    options.welcomeToken = false;
    options.serverName = "Coop";
    options.serverText = "lobbies";
    options.slots = 4;
    LiveServer live(options);
    const RunResult r = runBot({"--port", live.port(), "--seconds", "1"});
    const auto lines = splitLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1], "[Bot] welcome: id 1, 4 slots, server 'Coop' lobbies - RESUMED (same slot) - CO-OP (lobbies) "
                        "(reconnect 0 s)");
    // On a co-op server the Welcome alone does not lead into the world, so neither the entry nor
    // any player state may be sent.
    EXPECT_TRUE(live.received(msg::EnterWorld).empty());
    EXPECT_TRUE(live.received(msg::PlayerState).empty());
}

TEST(Rejected, IsLoggedAndTheBotGoesOn) {
    testserver::Options options;
    // The server sends no Welcome of its own, so the test decides when the bot is rejected and
    // when it is let in.
    options.welcome = false;
    LiveServer live(options);
    BotProcess bot({"--port", live.port(), "--seconds", "6"});
    const uint32_t id = live.clientId("Bot");
    ASSERT_NE(id, 0u);
    Writer rejected(msg::Rejected);
    rejected.writeU8(3);
    rejected.writeString("server full", 65535);
    live.server.send(id, bytesOf(rejected));
    ASSERT_TRUE(bot.waitForOutput("[Bot] rejected (3): server full\n", 5000)) << bot.output();

    // Still connected and listening: a Welcome after the rejection lets it in.
    Writer welcome(msg::Welcome);
    // Player id 4 and 8 slots, with no flags group after the texts: the bot takes this for a plain
    // server and enters the world.
    welcome.writeU16(4);
    welcome.writeU16(8);
    welcome.writeString("S", 65535);
    welcome.writeString("", 65535);
    live.server.send(id, bytesOf(welcome));
    EXPECT_TRUE(live.waitForCount(msg::EnterWorld, 1, 5000, id));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
}

TEST(DropLink, LosesTheLinkOnceAndComesBackWithTheResumeToken) {
    LiveServer live;
    // "3:1" drops the link after 3 s and returns 1 s later. The 12 s run leaves time for a second
    // drop, which must not come.
    BotProcess bot({"--port", live.port(), "--drop-link", "3:1", "--seconds", "12"});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 5000));
    const Event firstEntry = live.received(msg::EnterWorld).front();
    // Taken before the drop, because the same lookup by name returns the second link once the bot
    // is back.
    const auto first = live.server.clientNamed("Bot");
    ASSERT_TRUE(first.has_value());

    ASSERT_TRUE(bot.waitForOutput("[Bot] loses the connection (back in 1 s)\n", 6000)) << bot.output();
    ASSERT_TRUE(bot.waitForOutput("[Bot] connects again with the resume token\n", 4000)) << bot.output();
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 2, 5000));
    const auto hellos = live.received(msg::Hello);
    ASSERT_EQ(hellos.size(), 2u);
    // A new client number shows that the bot opened a new connection; the slot is what it gets
    // back, not the link.
    EXPECT_EQ(hellos[1].client, first->client + 1);

    const auto second = live.server.clientNamed("Bot");
    EXPECT_EQ(second->offeredToken, first->issuedToken);
    // Rules out that the tokens match merely because both are 0.
    EXPECT_NE(first->issuedToken, 0u);
    EXPECT_TRUE(second->resumed);
    EXPECT_EQ(second->playerId, first->playerId);
    EXPECT_TRUE(bot.waitForOutput(" - RESUMED (same slot) (reconnect 30 s)", 3000)) << bot.output();

    // About 3 s in the world, then 1 s away; the link is not dropped a second time.
    const uint64_t away = hellos[1].ms - firstEntry.ms;
    // Nominally 3 s + 1 s = 4000 ms from the first entry to the second Hello. The bounds allow 200
    // ms less for timing and up to 3 s more for a slow machine.
    EXPECT_GE(away, 3800u);
    EXPECT_LT(away, 7000u);
    EXPECT_EQ(bot.wait(20000), 0);
    const std::string out = bot.output();
    // The first and the last occurrence are the same, so the line appears once; the wait above has
    // already shown that it is there.
    EXPECT_EQ(out.find("loses the connection"), out.rfind("loses the connection"));
    // The dropped link said no goodbye (at most it timed out on the server's side):
    // the only polite disconnect is the final one, from the second link.
    const uint32_t secondClient = hellos[1].client;
    // The server may notice the final disconnect after the process has ended, so wait for that
    // event before collecting the list.
    ASSERT_TRUE(live.server.waitFor(
        [&](const auto& s) {
            for (const Event& e : s.events())
                if (e.kind == Event::Kind::Disconnect && e.client == secondClient) return true;
            return false;
        },
        5000));
    std::vector<std::pair<uint32_t, uint32_t>> polite;
    for (const Event& e : live.server.events()) {
        // Data 1 marks a polite disconnect; a link that timed out is left out of the list.
        if (e.kind == Event::Kind::Disconnect && e.data == 1) polite.emplace_back(e.client, e.data);
    }
    EXPECT_EQ(polite, (std::vector<std::pair<uint32_t, uint32_t>>{{secondClient, 1}}));
}

}  // namespace
}  // namespace kel::test
