// The co-op script of the real kel_bot against the stand-in server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "tests/fixtures.h"
#include "tests/support.h"
#include "tests/wire_packet.h"
#include "testserver/coop_story.h"

namespace kel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The first two tests run their in-process server with these options. The third starts the server
// program and passes it --coop instead.
testserver::Options coopServer() {
    testserver::Options options;
    options.welcomeFlags = 0x04;
    return options;
}

// The lines of `text` that contain `marker`.
std::vector<std::string> linesWith(const std::string& text, const std::string& marker) {
    // The matches keep their order in `text` and repeats are kept, so comparing the result with a
    // full list checks order and count as well as wording.
    std::vector<std::string> out;
    for (const std::string& line : splitLines(text)) {
        if (line.find(marker) != std::string::npos) out.push_back(line);
    }
    return out;
}

// Whether `lines` appear in `text` as whole lines, in this order.
::testing::AssertionResult inOrder(const std::string& text, const std::vector<std::string>& lines) {
    // Iterators into this copy are held for the whole search, so the split lines must stay alive
    // and unchanged until the function returns.
    const std::vector<std::string> all = splitLines(text);
    auto at = all.begin();
    for (const std::string& line : lines) {
        // The search resumes where the last match ended, so other lines may stand in between. A
        // line has to match in full, trailing spaces included.
        at = std::find(at, all.end(), line);
        if (at == all.end()) return ::testing::AssertionFailure() << "missing or out of order: " << line;
        // Stepping past the match means a line listed twice has to appear twice. Without the step,
        // one occurrence would satisfy both entries.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Runs the real bot against an in-process server with no story feature. The test plays the
// server's part by sending two notices itself, then compares what the server received with a table
// of bytes and due times.
TEST(StoryLive, EachScriptEntryReachesTheServerOnceAtItsTime) {
    const std::string save = ::testing::TempDir() + "story_live.sav";
    // The temporary stream closes at the end of this statement, so all three bytes are on disk
    // before the bot is launched and reads them.
    std::ofstream(save, std::ios::binary) << "abc";
    LiveServer live(coopServer());
    // The number after "@" counts seconds from the lobby start. The latest entries are due at 3,
    // well within the 6 given to --seconds, so even a delayed pass has time to send them.
    BotProcess bot({"--port", live.port(), "--name", "S", "--seconds", "6", "--coop-ready-at", "1", "--coop-talk",
                    "hi", "--coop-vote", "2:route_$K:left@2", "--coop-conv", "menu:2:Yes:sub@2", "--coop-sync", "2",
                    "--coop-op", "7:Chapter2@3", "--coop-npc", "Guard:250dead@3", "--coop-saved", save + "@3",
                    "--coop-event", "3:bridge_down@-5"});
    const uint32_t id = live.clientId("S");
    // The sends and lookups below all go by this id, so the test stops here when the server does
    // not know the bot.
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(bot.waitForOutput("[S] welcome", 5000)) << bot.output();
    // Taken before the start message is sent, so the bot's own zero cannot lie before it and the
    // measured times lean late, not early.
    const uint64_t start = testserver::steadyMs();
    live.server.send(id, {msg::LobbyStart, 1});
    // Gives the bot its conversation key, "T7", well before the entries at 2 seconds need it. With
    // it "route_$K" goes out as "route_T7", the menu choice as "T7|s2", and the talk vote that
    // follows the menu choice carries "T7".
    live.server.send(id, Packet(msg::CoopConversationNotice).u8(11).str("Gate").str("T7").str("").u16(0).u16(1));
    // Event number 9 is what the sync at 2 seconds must report back, as the little-endian bytes 09
    // 00 00 00.
    live.server.send(id, Packet(msg::CoopEventNotice).u32(9).u8(1).u8(0).str("k").str("l").vec(0, 0, 0).f32(0).u16(1));
    EXPECT_EQ(bot.wait(15000), 0);

    // Within one message type the rows stand in the order they must arrive. Between types the row
    // order does not matter, as the check below groups them. The event given "@-5" is due at 0,
    // meaning at once.
    const struct Expected {
        uint8_t type;
        int dueMs;
        Bytes bytes;
    } expected[] = {
        {msg::CoopEvent, 0, Packet(msg::CoopEvent).u8(3).str("bridge_down").vec(100, 200, 300).f32(90)},
        {msg::CoopCutsceneHeld, 1000, Bytes{0x1b, 0x01}},
        {msg::CoopVote, 1000, Packet(msg::CoopVote).u8(4).str("talk").str("hi")},
        {msg::CoopVote, 2000, Packet(msg::CoopVote).u8(2).str("route_T7").str("left")},
        {msg::CoopConversation, 2000,
         Packet(msg::CoopConversation).u8(2).str("").str("T7").str("T7|s2").u8(1).u16(2).str("Yes")},
        {msg::CoopVote, 2000, Packet(msg::CoopVote).u8(4).str("talk").str("T7")},
        {msg::CoopSync, 2000, Bytes{0x20, 0x09, 0x00, 0x00, 0x00}},
        {msg::CoopStoryOp, 3000, Packet(msg::CoopStoryOp).u8(1).u8(7).str("Chapter2").str("")},
        {msg::CoopNpcState, 3000,
         Packet(msg::CoopNpcState).u8(1).str("Guard").vec(250, 250, 0).f32(0).f32(0).u8(0).f32(250)},
        {msg::CoopSaved, 3000,
         Packet(msg::CoopSaved).str("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319")},
    };
    // Holds pointers into `expected`, which outlives the map. The three votes end up under one key
    // in table order: "hi" at 1000 ms, then "left" and "T7" at 2000 ms.
    std::map<uint8_t, std::vector<const Expected*>> byType;
    for (const Expected& e : expected) byType[e.type].push_back(&e);
    for (const auto& [type, list] : byType) {
        const char* name = msg::messageName(type);
        const auto got = live.received(type, id);
        // Equal counts prove that no entry was sent twice or left out. It must be an ASSERT, since
        // the loop below indexes `list` by the position in `got`.
        ASSERT_EQ(got.size(), list.size()) << name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bytes, list[i]->bytes) << name << " " << i;
            EXPECT_TRUE(got[i].reliable) << name;
            EXPECT_EQ(got[i].channel, 0u) << name;
            // Not before its time, and not long after on a busy machine. The bot may
            // read its clock for a pass just before the start arrives, hence the slack.
            const int64_t at = static_cast<int64_t>(got[i].ms - start);
            // The sync due at 2000 ms may arrive from 1900 to 5000 ms. The difference is signed,
            // so a packet stamped before `start` would count as negative and not as a huge delay.
            EXPECT_GE(at, list[i]->dueMs - 100) << name << " " << i;
            EXPECT_LE(at, list[i]->dueMs + 3000) << name << " " << i;
        }
    }

    // The colon in the marker picks the bot's own script lines. Lines about received notices, such
    // as "coop CONV STARTED", have none and are left out. The log shows "route_$K" as written in
    // the script though the packet carries "route_T7", and the talk vote after the menu choice has
    // no line of its own.
    EXPECT_EQ(linesWith(bot.output(), "] coop: "),
              (std::vector<std::string>{"[S] coop: event kind 3 'bridge_down'",
                                        "[S] coop: at the startup cutscene (held)",
                                        "[S] coop: votes kind 2 'route_$K' -> 'left'",
                                        "[S] coop: conv menu T7|s2",
                                        "[S] coop: sync after #9",
                                        "[S] coop: saved (" + save + ", tag bddd813c6342)",
                                        "[S] coop: story op 7 'Chapter2' ''",
                                        "[S] coop: npc state 'Guard' from 250 cm"}))
        << bot.output();
}

// Here the server answers by itself, so the test follows the story from both bots' output, from
// the timings in their summaries and from the server's log.
TEST(StoryLive, TwoBotsPlayTheStoryWithTheStandInServer) {
    // Without this feature the server would collect the co-op packets but send no notices, as in
    // the test above.
    std::vector<std::unique_ptr<testserver::Feature>> features;
    features.push_back(std::make_unique<testserver::CoopStoryFeature>());
    LiveServer live(coopServer(), std::move(features));
    // A's saved game is gone before its time comes: A sends the tag of what it read at start.
    TempFile saveFile("abc");
    const std::string save = saveFile.path();
    TempFile aJson(""), bJson("");
    // A starts the conversation at second 1, so that its key has come back when the vote at second
    // 2 needs it for "$K".
    BotProcess a({"--port", live.port(), "--name", "A", "--seconds", "6", "--summary-json", aJson.path(),
                  "--coop-ready-at", "0", "--coop-conv",
                  "start:Diego@1", "--coop-vote", "2:route_$K:left@2", "--coop-saved", save + "@2", "--coop-event",
                  "3:bridge@2", "--coop-npc", "Guard:250dead@2", "--coop-op", "7:Chapter2@2"});
    // A must be welcomed before B is launched, because the expected lines name the ids: "starter
    // 1", "1=left", "2=right".
    ASSERT_TRUE(a.waitForOutput("[A] welcome: id 1,", 5000)) << a.output();
    ASSERT_EQ(std::remove(save.c_str()), 0);
    // B acts a second after A throughout. By second 3 it has seen A's event and conversation, so
    // its sync can say #1 and its "acting" can join C1.
    BotProcess b({"--port", live.port(), "--name", "B", "--seconds", "6", "--summary-json", bJson.path(),
                  "--coop-ready-at", "1", "--coop-vote",
                  "2:route_$K:right@3", "--coop-conv", "acting@3", "--coop-sync", "3"});
    ASSERT_TRUE(b.waitForOutput("[B] welcome: id 2,", 5000)) << b.output();
    // Both starts go out back to back, so the two scripts share nearly the same zero. The
    // one-second gaps measured below depend on that.
    for (const char* name : {"A", "B"}) live.server.send(live.clientId(name), {msg::LobbyStart, 1});
    EXPECT_EQ(a.wait(15000), 0);
    EXPECT_EQ(b.wait(15000), 0);

    // Kept apart from the story lines, because B reaches the stage at second 1, just when A starts
    // the conversation, and those lines may come in either order.
    const std::vector<std::string> cutscene = {"coop wait: stage 1, 1/2 at the stage",
                                               "coop wait: stage 1, 2/2 at the stage", "coop GO: stage 1"};
    // Both bots must print these lines, whoever caused them. The vote stays open at 1/2 and closes
    // when B's choice makes it 2/2; with one vote each the result is 'left'.
    const std::vector<std::string> story = {
        "coop CONV STARTED 'Diego' key 'C1' menu '' next 0 starter 1",
        "coop votes kind 2 'route_C1': 1/2 1=left",
        "coop EVENT #1 kind 3 (vote 0) 'bridge' 'A' at 100 200 300 from 1",
        "coop NPC STATES 1: Guard (250 250 0 hp 0 DEAD)",
        "coop votes kind 2 'route_C1': 2/2 1=left 2=right",
        "coop VOTE DONE kind 2 'route_C1' -> 'left'",
    };
    for (const BotProcess* bot : {&a, &b}) {
        const std::string prefix = bot == &a ? "[A] " : "[B] ";
        for (const auto* group : {&cutscene, &story}) {
            std::vector<std::string> lines;
            for (const std::string& line : *group) lines.push_back(prefix + line);
            EXPECT_TRUE(inOrder(bot->output(), lines)) << bot->output();
        }
    }
    EXPECT_TRUE(inOrder(a.output(), {"[A] coop: conv start Diego", "[A] coop: votes kind 2 'route_$K' -> 'left'",
                                     "[A] coop: saved (" + save + ", tag bddd813c6342)"}))
        << a.output();
    // "conv acting " ends in a space because that kind has no text to show, and whole lines are
    // compared. JOINED comes last, being the server's answer to "acting".
    EXPECT_TRUE(inOrder(b.output(), {"[B] coop: votes kind 2 'route_$K' -> 'right'", "[B] coop: conv acting ",
                                     "[B] coop: sync after #1",
                                     "[B] coop CONV JOINED 'Diego' key 'C1' menu '' next 0 starter 1"}))
        << b.output();

    // A holds and votes a second before B: its answers wait that second for
    // B's, and B's come at once.
    const Figures fa = readFigures(aJson.path()).figures, fb = readFigures(bJson.path()).figures;
    // Neither script has a talk vote or a menu choice, so each bot makes one vote request and one
    // cutscene request, and the count of 1 holds for both kinds.
    for (const Request kind : {Request::Cutscene, Request::Vote}) {
        const char* name = kRequestNames[indexOf(kind)];
        ASSERT_EQ(fa.answerMs[indexOf(kind)].count(), 1u) << name;
        ASSERT_EQ(fb.answerMs[indexOf(kind)].count(), 1u) << name;
        // The gap should be about 1000 ms: 900 leaves room for clock differences and 1500 for a
        // slow machine.
        EXPECT_GE(fa.answerMs[indexOf(kind)].max(), 900u) << name;
        EXPECT_LE(fa.answerMs[indexOf(kind)].max(), 1500u) << name;
        EXPECT_LE(fb.answerMs[indexOf(kind)].max(), 500u) << name;
        EXPECT_EQ(fa.unanswered[indexOf(kind)] + fb.unanswered[indexOf(kind)], 0u) << name;
    }

    const std::vector<std::string> serverLines = live.server.logLines();
    // Looked up one by one, so their order in the log is not checked. "0 sent again" follows from
    // B having already seen event #1, the latest one.
    for (const char* line :
         {"A holds at stage 1 (1/2)", "B holds at stage 1 (2/2)", "coop: the whole party holds at stage 1: GO",
          "A starts conversation C1 with 'Diego'", "A votes kind 2 'route_C1' -> 'left' (1/2)",
          "A saved the game, tag bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319",
          "A sets off story event #1 kind 3 'bridge'", "A reports 'Guard' dead, 250 cm away",
          "A story op 7 'Chapter2' ''", "B votes kind 2 'route_C1' -> 'right' (2/2)",
          "coop: vote kind 2 'route_C1' done -> 'left'", "B joins conversation 'C1' (action 3)",
          "B asks for the story events after #1: 0 sent again"}) {
        EXPECT_NE(std::find(serverLines.begin(), serverLines.end(), line), serverLines.end()) << line;
    }
}

// Covers the command line of the separate server program, with a bare client that sends its
// packets by hand.
TEST(StoryLive, TheServerProgramPlaysTheStoryWithCoop) {
    const uint16_t port = freeUdpPort();
    BotProcess server({"--port", std::to_string(port), "--coop"}, {0, 0}, KEL_TESTSERVER_BINARY);
    // The client's hello must not go out before the program has its port open.
    ASSERT_TRUE(server.waitForOutput("listening", 5000)) << server.errors();
    RawClient client(port, Packet(msg::Hello).u32(14).str("v").str("R"));
    ASSERT_FALSE(client.waitFor(msg::Welcome, 5000).empty());
    client.send(Packet(msg::CoopEvent).u8(3).str("bridge").vec(1, 2, 3).f32(90));
    // The server gives the event number 1, adds the sender's name "R" as the label and its id 1 at
    // the end, and passes kind, name, position and the 90 through unchanged.
    EXPECT_EQ(client.waitFor(msg::CoopEventNotice, 5000),
              Bytes(Packet(msg::CoopEventNotice).u32(1).u8(3).u8(0).str("bridge").str("R").vec(1, 2, 3).f32(90).u16(1)));
    // The newline at the end makes sure that the whole line has been printed.
    EXPECT_TRUE(server.waitForOutput("R sets off story event #1 kind 3 'bridge'\n", 5000)) << server.output();
    // An interrupt has to end the program in an orderly way, with exit code 0.
    server.interrupt();
    EXPECT_EQ(server.wait(5000), 0);
}

}  // namespace
}  // namespace kel::test
