// The lobby client: requests, the bot's view of its lobby, the party line and the start.
#include "coop/lobby.h"

#include <gtest/gtest.h>

#include "protocol/messages/lobby_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// A welcomed bot on a co-op server, with player id 3.
struct CoopBot : BotHarness {
    CoopBot() {
        bot.link.phase = LinkPhase::Welcomed;
        bot.coopServer = true;
        bot.playerId = 3;
    }
    void step(uint64_t now) { lobbyStep(run, bot, now); }
    // What the bot sent since the last call, as text of the raw bytes.
    std::vector<std::string> takeSent() {
        std::vector<std::string> out;
        for (const auto& p : sink.packets) out.push_back(asText(p.bytes));
        sink.packets.clear();
        return out;
    }
};

Writer lobbyState(uint32_t id, uint16_t leader, uint8_t flags = 0, size_t members = 2) {
    LobbyState m{.lobbyId = id, .name = "Night", .leaderId = leader, .flags = flags};
    for (size_t i = 0; i < members; ++i) m.members.push_back({static_cast<uint16_t>(3 + i), "P", 0});
    return encode(m);
}

const std::string kCreate = fromHex("1701");
const std::string kReady = fromHex("170401");
const std::string kConfirm = fromHex("1707");
const std::string kLeave = fromHex("1703");
const std::string kStartNew = fromHex("1705011400446966666963756c74795072657365745f426f7400000000000001");
const std::string kStartLoad = fromHex("170502");

TEST(LobbyRequest, EncodedExamples) {
    const struct {
        const char* what;
        LobbyRequest request;
        std::string bytes;
    } cases[] = {
        {"create Night", {.kind = LobbyRequest::kCreate, .name = "Night"}, fromHex("170105004e69676874")},
        {"join 7", {.kind = LobbyRequest::kJoin, .lobbyId = 7}, fromHex("170207000000")},
        {"leave", {.kind = LobbyRequest::kLeave}, kLeave},
        {"ready", {.kind = LobbyRequest::kReady, .ready = 1}, kReady},
        {"start a new game",
         {.kind = LobbyRequest::kStart,
          .startMode = 1,
          .options = StartOptions{.difficultyPreset = "DifficultyPreset_Bot", .flags = 1}},
         kStartNew},
        {"start a saved game", {.kind = LobbyRequest::kStart, .startMode = 2}, kStartLoad},
        {"confirm", {.kind = LobbyRequest::kConfirm}, kConfirm},
    };
    for (const auto& c : cases) {
        BotHarness h;
        sendLobbyRequest(h.bot, c.request);
        ASSERT_EQ(h.sink.packets.size(), 1u) << c.what;
        EXPECT_EQ(asText(h.sink.packets[0].bytes), c.bytes) << c.what;
        EXPECT_EQ(h.sink.packets[0].flags, kReliable) << c.what;
        EXPECT_EQ(h.sink.packets[0].channel, 0) << c.what;
        // The layout that the stand-in server reads gives the same bytes back.
        bool ok = false;
        const auto request = decode<LobbyRequest>(h.sink.packets[0].bytes, &ok);
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(asText(bytesOf(encode(request))), c.bytes) << c.what;
    }
}

TEST(LobbyStep, CreatesOnceWithTheNameCutTo64BytesAndLogsItWhole) {
    const std::string seventy(70, 'n');
    for (const std::string& name : {seventy, std::string()}) {
        CoopBot b;
        b.settings.lobby.lobbyAction = "create";
        b.settings.lobby.lobbyName = name;
        b.step(10'000);
        b.step(11'500);
        b.step(13'000);
        const std::string sent = name.empty() ? fromHex("17010000") : kCreate + fromHex("4000") + std::string(64, 'n');
        EXPECT_EQ(b.takeSent(), std::vector<std::string>{sent});
        EXPECT_EQ(b.takeLog(), "[Bot1] creates a lobby '" + name + "'\n");
    }
}

TEST(LobbyStep, JoinWithoutAnIdWaitsForAnOpenLobbyAndChecksEvery1500Ms) {
    for (const char* arg : {"join", "join:0"}) {
        CoopBot b;
        b.settings = settingsFrom({"--lobby", arg});
        b.step(10'000);
        EXPECT_TRUE(b.takeSent().empty()) << arg;
        b.run.openLobbies = {9, 4};
        b.step(11'499);
        EXPECT_TRUE(b.takeSent().empty()) << arg;
        b.step(11'500);
        EXPECT_EQ(b.takeSent(), std::vector<std::string>{fromHex("170209000000")}) << arg;
        b.step(13'000);
        b.step(14'500);
        EXPECT_TRUE(b.takeSent().empty()) << arg;
        EXPECT_EQ(b.takeLog(), "[Bot1] joins the lobby 9\n") << arg;
    }
    CoopBot b;
    b.settings.lobby.lobbyAction = "join";
    b.settings.lobby.lobbyJoinId = 5;
    b.run.openLobbies = {9};
    b.step(10'000);
    EXPECT_EQ(b.takeSent(), std::vector<std::string>{fromHex("170205000000")});
}

TEST(LobbyStep, OtherActionsNeitherCreateNorJoin) {
    for (const char* action : {"none", "", "Create", "leave"}) {
        CoopBot b;
        b.settings.lobby.lobbyAction = action;
        b.settings.lobby.lobbyName = "x";
        b.run.openLobbies = {9};
        for (uint64_t t = 10'000; t < 20'000; t += 500) b.step(t);
        EXPECT_TRUE(b.takeSent().empty()) << action;
        EXPECT_EQ(b.takeLog(), "") << action;
    }
}

TEST(LobbyStep, ReadyOnceInEachLobby) {
    CoopBot b;
    b.settings.lobby.ready = true;
    b.step(1000);
    EXPECT_TRUE(b.takeSent().empty());
    b.receive(lobbyState(3, 1), 2000);
    b.step(2000);
    b.step(4000);
    EXPECT_EQ(b.takeSent(), std::vector<std::string>{kReady});
    b.receive(lobbyState(3, 1), 5000);
    b.step(5000);
    EXPECT_TRUE(b.takeSent().empty());
    b.receive(lobbyState(4, 1), 6000);
    b.step(6000);
    EXPECT_EQ(b.takeSent(), std::vector<std::string>{kReady});
    b.takeLog();
    b.receive(lobbyState(0, 0), 7000);
    b.step(7000);
    EXPECT_TRUE(b.takeSent().empty());
    EXPECT_EQ(b.takeLog(), "[Bot1] in no lobby\n");
}

TEST(LobbyStep, LeaderConfirmsEveryTwoSecondsUntilConfirmedThenStartsEveryTwoSeconds) {
    CoopBot b;
    b.settings.lobby.start = true;
    b.receive(lobbyState(5, 3), 1000);
    b.takeLog();
    for (uint64_t t : {1000, 2999, 3000, 4999}) b.step(t);
    EXPECT_EQ(b.takeSent(), (std::vector<std::string>{kConfirm, kConfirm}));
    b.receive(lobbyState(5, 3, LobbyState::kConfirmed), 5000);
    b.takeLog();
    for (uint64_t t : {5000, 6999, 7000}) b.step(t);
    EXPECT_EQ(b.takeSent(), (std::vector<std::string>{kStartNew, kStartNew}));
    EXPECT_EQ(b.takeLog(), "[Bot1] (leader) starts a new game\n[Bot1] (leader) starts a new game\n");
}

// Each case: what the bot sends while its lobby is unconfirmed (at 1000), then
// once it is confirmed (at 2000 and 2500), and what it logs.
TEST(LobbyStep, WhoConfirmsAndStarts) {
    const std::string emptySave = fromHex("18000000000800626f742073617665");
    const struct {
        const char* what;
        std::function<void(BotSettings&)> set;
        uint16_t leader;
        size_t members;
        std::vector<std::string> unconfirmed, confirmed;
        std::string log;
    } cases[] = {
        {"a leader with --start",
         [](BotSettings& s) { s.lobby.start = true; },
         3,
         1,
         {kConfirm},
         {kStartNew},
         "[Bot1] (leader) confirms the game\n[Bot1] (leader) starts a new game\n"},
        {"a member with --start", [](BotSettings& s) { s.lobby.start = true; }, 4, 1, {}, {}, ""},
        {"--start-min 3 in a lobby of two",
         [](BotSettings& s) {
             s.lobby.start = true;
             s.lobby.startMin = 3;
         },
         3,
         2,
         {},
         {kStartNew},
         "[Bot1] (leader) starts a new game\n"},
        {"--start-min 0 in a lobby announced empty",
         [](BotSettings& s) {
             s.lobby.start = true;
             s.lobby.startMin = 0;
         },
         3,
         0,
         {kConfirm},
         {kStartNew},
         "[Bot1] (leader) confirms the game\n[Bot1] (leader) starts a new game\n"},
        {"--start-load",
         [](BotSettings& s) {
             s.lobby.start = true;
             s.lobby.startLoad = true;
         },
         3,
         1,
         {kConfirm},
         {kStartLoad},
         "[Bot1] (leader) confirms the game\n[Bot1] (leader) starts a saved game\n"},
        {"--load-save without --start",
         [](BotSettings& s) { s.save.loadSavePath = "/nonexistent/save.sav"; },
         3,
         1,
         {kConfirm},
         {emptySave},
         "[Bot1] (leader) confirms the game\n[Bot1] (leader) loads a save - sent 0 bytes to the party\n"},
        {"--load-save with --start",
         [](BotSettings& s) {
             s.lobby.start = true;
             s.save.loadSavePath = "/nonexistent/save.sav";
         },
         3,
         1,
         {kConfirm},
         {emptySave, kStartNew},
         "[Bot1] (leader) confirms the game\n[Bot1] (leader) loads a save - sent 0 bytes to the party\n"
         "[Bot1] (leader) starts a new game\n"},
        {"a member with --load-save", [](BotSettings& s) { s.save.loadSavePath = "/nonexistent/save.sav"; }, 4, 1, {}, {}, ""},
        {"no --start", [](BotSettings&) {}, 3, 1, {}, {}, ""},
    };
    for (const auto& c : cases) {
        CoopBot b;
        c.set(b.settings);
        b.receive(lobbyState(5, c.leader, 0, c.members), 1000);
        b.step(1000);
        EXPECT_EQ(b.takeSent(), c.unconfirmed) << c.what;
        b.receive(lobbyState(5, c.leader, LobbyState::kConfirmed, c.members), 2000);
        b.step(2000);
        b.step(2500);
        EXPECT_EQ(b.takeSent(), c.confirmed) << c.what;
        std::string kept;
        for (const auto& line : splitLines(b.takeLog())) {
            if (line.find("my lobby") == std::string::npos) kept += line + "\n";
        }
        EXPECT_EQ(kept, c.log) << c.what;
    }
}

TEST(LobbyStep, LeavesTheSetTimeAfterJoiningANewLobby) {
    CoopBot b;
    b.settings.lobby.leaveAtSeconds = 5;
    b.receive(lobbyState(5, 1), 10'000);
    b.receive(lobbyState(5, 1), 12'000);  // the same lobby again does not move the time
    b.step(14'999);
    EXPECT_TRUE(b.takeSent().empty());
    b.takeLog();
    b.step(15'000);
    b.step(20'000);
    EXPECT_EQ(b.takeSent(), std::vector<std::string>{kLeave});
    EXPECT_EQ(b.takeLog(), "[Bot1] leaves the lobby\n");

    CoopBot never;
    never.receive(lobbyState(5, 1), 10'000);
    for (uint64_t t = 10'000; t < 100'000; t += 5000) never.step(t);
    EXPECT_TRUE(never.takeSent().empty());
}

TEST(LobbyState, ANewLobbySchedulesTheChatUnlessItIsScheduled) {
    CoopBot b;
    b.settings.actions.chatAtSeconds = 4;
    b.receive(lobbyState(5, 1), 10'000);
    EXPECT_EQ(b.bot.actions.chatDueMs, 14'000u);
    b.receive(lobbyState(6, 1), 20'000);
    EXPECT_EQ(b.bot.actions.chatDueMs, 14'000u);
}

TEST(LobbyState, LinesAndWhatIsKept) {
    Writer cut(msg::LobbyState);
    cut.writeU32(5);
    cut.writeString("Night", 65535);
    cut.writeU16(3);
    cut.writeU8(0);
    cut.writeU8(3);  // three members announced, one sent
    cut.writeU16(3);
    cut.writeString("A", 65535);
    cut.writeU8(0);
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
        uint32_t lobbyId;
        uint16_t leader;
        int32_t members;
        bool confirmed;
    } cases[] = {
        {"members",
         bytesOf(
             encode(LobbyState{.lobbyId = 5, .name = "Night", .leaderId = 3, .members = {{3, "A", 1}, {4, "B", 0}}})),
         "[Bot1] my lobby 5 'Night': A(3,leader,ready) B(4)\n", 5, 3, 2, false},
        {"playing and confirmed",
         bytesOf(
             encode(LobbyState{.lobbyId = 5, .name = "Night", .leaderId = 3, .flags = 3, .members = {{3, "A", 0}}})),
         "[Bot1] my lobby 5 'Night' (playing) (confirmed): A(3,leader)\n", 5, 3, 1, true},
        {"no lobby", bytesOf(encode(LobbyState{.leaderId = 7})), "[Bot1] in no lobby\n", 0, 7, 0, false},
        {"cut short in the members", bytesOf(cut), "[Bot1] my lobby 5 'Night': A(3,leader) (0)\n", 5, 3, 3, false},
        {"empty", {msg::LobbyState}, "[Bot1] in no lobby\n", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.bot.lobby.lobbyId = 9;
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_EQ(h.bot.lobby.lobbyId, c.lobbyId) << c.what;
        EXPECT_EQ(h.bot.lobby.leaderId, c.leader) << c.what;
        EXPECT_EQ(h.bot.lobby.members, c.members) << c.what;
        EXPECT_EQ(h.bot.lobby.confirmed, c.confirmed) << c.what;
    }
}

TEST(LobbyList, LinesAndTheFleetsOpenLobbies) {
    Writer noFlags(msg::LobbyList);
    noFlags.writeU16(2);
    noFlags.writeU32(6);
    noFlags.writeString("A", 65535);
    noFlags.writeString("b", 65535);
    noFlags.writeU8(1);
    noFlags.writeU8(3);
    Writer cutName(msg::LobbyList);
    cutName.writeU16(1);
    cutName.writeU32(8);
    cutName.writeU16(10);
    cutName.writeU16(0);
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
        OpenLobbies open;
    } cases[] = {
        {"open, playing and full",
         bytesOf(encode(LobbyList{.entries = {{1, "Night", "by A", 1, 4, 0},
                                              {2, "Day", "x", 2, 4, 1},
                                              {3, "Full", "y", 4, 4, 0},
                                              {4, "Late", "z", 1, 4, 0}}})),
         "[Bot1] lobbies: 4 [1 'Night' by A 1/4] [2 'Day' x 2/4 playing] [3 'Full' y 4/4] [4 'Late' z 1/4]\n",
         {1, 4}},
        {"every lobby playing or full",
         bytesOf(encode(LobbyList{.entries = {{2, "Day", "x", 2, 4, 1}, {3, "F", "", 4, 4, 0}}})),
         "[Bot1] lobbies: 2 [2 'Day' x 2/4 playing] [3 'F'  4/4]\n",
         {}},
        {"empty", bytesOf(encode(LobbyList{})), "[Bot1] lobbies: 0\n", {}},
        {"cut short before the flags", bytesOf(noFlags), "[Bot1] lobbies: 2 [6 'A' b 1/3]\n", {6}},
        {"cut short in the name", bytesOf(cutName), "[Bot1] lobbies: 1 [8 ''  0/0]\n", {}},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.run.openLobbies = {77};
        h.receive(c.packet);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_EQ(h.run.openLobbies, c.open) << c.what;
    }
}

TEST(PartyState, AtMostOneLineEveryThreeSecondsAndTheFirstAtOnce) {
    const PartyState party{.entries = {{3, "Bot1", 12, 1, {105.9f, -40.7f, 7.0f}}, {4, "Bot2", 65535, 0, {1, 2, 3}}}};
    const std::string line = "[Bot1] party: Bot1(3, 12 ms, world at 105,-40) Bot2(4, lost, menu)\n";
    BotHarness h;
    for (uint64_t t : {10'000, 11'000, 12'999, 13'000, 15'999}) h.receive(encode(party), t);
    EXPECT_EQ(h.log(), line + line);

    Writer cut(msg::PartyState);
    cut.writeU8(2);
    cut.writeU16(1);
    cut.writeString("A", 65535);
    cut.writeU16(5);
    cut.writeU8(0);
    cut.writeVec3(0, 0, 0);
    cut.writeU8(9);
    BotHarness shortOne;
    shortOne.receive(cut);
    EXPECT_EQ(shortOne.log(), "[Bot1] party: A(1, 5 ms, menu) (0, 0 ms, menu)\n");
}

TEST(LobbyStartTest, LogsTheModeAndItsDetailAndStartsTheGame) {
    StartOptions options{.difficultyPreset = "DifficultyPreset_Bot", .flags = 1};
    const struct {
        const char* what;
        std::vector<uint8_t> packet;
        std::string line;
    } cases[] = {
        {"new game with options", bytesOf(encode(LobbyStart{.mode = 1, .options = options})),
         "[Bot1] the lobby starts the game (new game difficulty DifficultyPreset_Bot flags 1) - entering the world\n"},
        {"new game without options",
         {msg::LobbyStart, 1},
         "[Bot1] the lobby starts the game (new game) - entering the world\n"},
        {"load with a slot", bytesOf(encode(LobbyStart{.mode = 2, .saveSlot = "slot7"})),
         "[Bot1] the lobby starts the game (load save slot slot7) - entering the world\n"},
        {"load without a slot", {msg::LobbyStart, 2}, "[Bot1] the lobby starts the game (load) - entering the world\n"},
        {"another mode",
         {msg::LobbyStart, 3, 0, 0},
         "[Bot1] the lobby starts the game (new game) - entering the world\n"},
        {"empty", {msg::LobbyStart}, "[Bot1] the lobby starts the game (new game) - entering the world\n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.receive(c.packet, 7000);
        EXPECT_EQ(h.log(), c.line) << c.what;
        EXPECT_TRUE(h.bot.lobby.started) << c.what;
        EXPECT_EQ(h.bot.lobby.startMs, 7000u) << c.what;
        EXPECT_TRUE(h.sink.packets.empty()) << c.what;
    }
}

}  // namespace
}  // namespace kel::test
