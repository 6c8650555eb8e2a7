// Co-op lobbies with the real bot: scripted lobby messages where the timing is
// the point, and the stand-in server's co-op lobbies for whole parties.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "protocol/digest.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/save_transfer_messages.h"
#include "protocol/messages/world_log_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "testserver/coop_lobby.h"

namespace kel::test {
namespace {

using testserver::Event;

// Fills a save with a repeatable byte pattern. The step i * 13 alone would repeat every 256 bytes;
// adding i / 509 shifts the pattern by one every 509 bytes. Byte 0 is 0, while byte 61440, the
// first of a second chunk, is 120, so a chunk cut at the wrong offset does not compare equal.
std::string saveBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 13 + i / 509);
    return s;
}

// Formats the first four digest bytes as eight lowercase hex digits, the form in which the bot
// prints a received save before its "...". The ninth char of the buffer holds the terminator.
std::string fingerprint(const std::string& save) {
    const Digest d = sha256(save.data(), save.size());
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", d[0], d[1], d[2], d[3]);
    return hex;
}

testserver::Options coopOptions() {
    testserver::Options options;
    options.welcomeFlags = Welcome::kCoopFlag;
    return options;
}

// The lobby requests of one kind that a client sent.
std::vector<Event> requests(const LiveServer& live, uint32_t client, uint8_t kind) {
    std::vector<Event> out;
    for (const Event& e : live.received(msg::LobbyRequest, client)) {
        // An encoded message starts with its type byte, and a lobby request has its kind in the
        // second byte. The size check keeps a one-byte message from being indexed past its end.
        if (e.bytes.size() >= 2 && e.bytes[1] == kind) out.push_back(e);
    }
    return out;
}

// Counts over everything recorded for the client so far, not from the moment of the call. Waiting
// for 3 after an earlier wait for 1 therefore means three in total.
bool waitForRequests(const LiveServer& live, uint32_t client, uint8_t kind, size_t count, int timeoutMs) {
    return live.server.waitFor([&](const testserver::Server&) { return requests(live, client, kind).size() >= count; },
                               timeoutMs);
}

// "About every 2 s" on a busy machine.
void expectEveryTwoSeconds(const std::vector<Event>& events, const char* what) {
    // Starts at the second event because a gap needs two; a list with none or one passes
    // unchecked, so callers wait for enough events first.
    for (size_t i = 1; i < events.size(); ++i) {
        // The subtraction is unsigned, so the events must come in the order they were recorded.
        const uint64_t gap = events[i].ms - events[i - 1].ms;
        EXPECT_GE(gap, 1500u) << what << " " << i;
        EXPECT_LE(gap, 4000u) << what << " " << i;
    }
}

size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Where in the server's record an event stands.
size_t indexOf(const std::vector<Event>& all, const Event& e) {
    for (size_t i = 0; i < all.size(); ++i) {
        // Events carry no id, so client, time and bytes together identify one. Two equal messages
        // from one client within the same millisecond both resolve to the first.
        if (all[i].client == e.client && all[i].ms == e.ms && all[i].bytes == e.bytes) return i;
    }
    // Not found gives one past the last index, which is greater than the index of any recorded
    // event.
    return all.size();
}

// No lobby feature runs here, so the test plays the server's part by hand. The bot repeats a
// request about every two seconds until a message shows that it took effect: kConfirmed ends the
// confirms, LobbyStart ends the starts.
TEST(LobbyLive, LeaderConfirmsUploadsAndStartsUntilEachTakesEffect) {
    // One byte more than the 61440 that fit in a chunk, so the upload needs a second chunk holding
    // a single byte.
    const std::string save = saveBytes(61441);
    TempFile file(save);
    LiveServer live(coopOptions());
    BotProcess bot({"--port", live.port(), "--lobby", "create:Night", "--start-load", "--load-save", file.path(),
                    "--seconds", "40"});
    const uint32_t id = live.clientId("Bot");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kCreate, 1, 10000));
    EXPECT_EQ(asText(requests(live, id, LobbyRequest::kCreate)[0].bytes), fromHex("170105004e69676874"));
    // The save is what the file held at start: a change now is not sent.
    std::ofstream(file.path(), std::ios::binary | std::ios::trunc) << "changed";
    // The lobby state names players by player id, while the test sends to and looks up clients by
    // client id. Mixing the two would leave the bot without the leader's role.
    const uint16_t me = live.server.clientNamed("Bot")->playerId;
    auto lobbyState = [&](uint8_t flags) {
        live.server.send(
            id, bytesOf(encode(LobbyState{
                    .lobbyId = 7, .name = "Night", .leaderId = me, .flags = flags, .members = {{me, "Bot", 0}}})));
    };

    // A lobby led by the bot but not yet confirmed. Three confirms at two-second gaps take about
    // four seconds, and in that time neither the upload nor a start may go out.
    lobbyState(0);
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kConfirm, 3, 15000)) << bot.output();
    EXPECT_TRUE(live.received(msg::SaveUploadBegin).empty());
    EXPECT_TRUE(requests(live, id, LobbyRequest::kStart).empty());

    lobbyState(LobbyState::kConfirmed);
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kStart, 3, 15000)) << bot.output();
    const auto confirms = requests(live, id, LobbyRequest::kConfirm);
    // Exactly three, although waiting for three starts took several more seconds. The confirmed
    // state was sent as soon as the third confirm was seen, well before a fourth was due.
    EXPECT_EQ(confirms.size(), 3u);
    expectEveryTwoSeconds(confirms, "confirm");
    for (const Event& e : confirms) EXPECT_EQ(asText(e.bytes), fromHex("1707"));

    // The save goes out once, after the confirmation and before the first start.
    const auto begins = live.received(msg::SaveUploadBegin, id);
    ASSERT_EQ(begins.size(), 1u);
    // After the type byte 18 come the size, little-endian 01f00000 = 0xf001 = 61441, then the name
    // length 0800 = 8 and the eight characters "bot save".
    EXPECT_EQ(asText(begins[0].bytes), fromHex("1801f000000800626f742073617665"));
    EXPECT_EQ(begins[0].channel, 0);
    const auto chunks = live.received(msg::SaveUploadChunk, id);
    ASSERT_EQ(chunks.size(), 2u);
    const size_t lengths[] = {61440, 1};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(chunks[i].channel, 2) << i;
        EXPECT_TRUE(chunks[i].reliable) << i;
        bool ok = false;
        const auto chunk = decode<SaveUploadChunk>(chunks[i].bytes, &ok);
        EXPECT_TRUE(ok) << i;
        // Offsets are 0 and 61440. The second chunk is compared with save.substr(61440, 1), the
        // last byte of the original contents, which also shows that the overwritten file was not
        // read again.
        EXPECT_EQ(chunk.offset, i * 61440) << i;
        EXPECT_EQ(chunk.data, save.substr(i * 61440, lengths[i])) << i;
    }
    const auto all = live.server.events();
    // Positions in the server's one record give the order even where two events share a
    // millisecond.
    EXPECT_GT(indexOf(all, begins[0]), indexOf(all, confirms.back()));
    EXPECT_LT(indexOf(all, begins[0]), indexOf(all, requests(live, id, LobbyRequest::kStart)[0]));
    EXPECT_TRUE(live.received(msg::EnterWorld).empty());

    // Taken just before the start is answered, so that the later count can show that no further
    // start request followed.
    const size_t starts = requests(live, id, LobbyRequest::kStart).size();
    live.server.send(id, bytesOf(encode(LobbyStart{.mode = StartMode::kLoad, .saveSlot = "slot-9"})));
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 10000, id));
    // About 2.5 s of walking: long enough for another start, had one been due.
    ASSERT_TRUE(live.waitForCount(msg::PlayerState, 50, 15000, id));
    const auto sentStarts = requests(live, id, LobbyRequest::kStart);
    EXPECT_EQ(sentStarts.size(), starts);
    expectEveryTwoSeconds(sentStarts, "start");
    for (const Event& e : sentStarts) EXPECT_EQ(asText(e.bytes), fromHex("170502"));
    EXPECT_EQ(requests(live, id, LobbyRequest::kConfirm).size(), 3u);

    bot.interrupt();
    // The process has to end before its output is read as a whole, otherwise the exact line counts
    // below could miss late lines.
    EXPECT_EQ(bot.wait(10000), 0);
    const std::string out = bot.output();
    EXPECT_EQ(count(out, "[Bot] (leader) confirms the game\n"), 3u) << out;
    EXPECT_EQ(count(out, "[Bot] (leader) starts a saved game\n"), starts) << out;
    EXPECT_EQ(count(out, "[Bot] (leader) loads a save - sent 61441 bytes to the party\n"), 1u) << out;
    EXPECT_EQ(count(out, "[Bot] the lobby starts the game (load save slot slot-9) - entering the world\n"), 1u) << out;
}

// The state is again scripted. Alone in the lobby, the bot may not confirm because --start-min
// asks for two members, and --leave-at makes it ask to leave about two seconds after it was
// placed.
TEST(LobbyLive, StartMinHoldsTheConfirmAndTheBotLeavesOnTime) {
    LiveServer live(coopOptions());
    BotProcess bot({"--port", live.port(), "--lobby", "join:7", "--start", "--start-min", "2", "--leave-at", "2",
                    "--seconds", "40"});
    const uint32_t id = live.clientId("Bot");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kJoin, 1, 10000));
    // Kind 2 is followed by the lobby id as four little-endian bytes, 07000000 = 7.
    EXPECT_EQ(asText(requests(live, id, LobbyRequest::kJoin)[0].bytes), fromHex("170207000000"));
    const uint16_t me = live.server.clientNamed("Bot")->playerId;
    LobbyState state{.lobbyId = 7, .name = "Seven", .leaderId = me, .members = {{me, "Bot", 0}}};

    // Read before the state is sent, so the measured time includes delivery. The difference below
    // works because recorded events use the same clock.
    const uint64_t placed = testserver::steadyMs();
    live.server.send(id, bytesOf(encode(state)));
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kLeave, 1, 10000)) << bot.output();
    const uint64_t leftAfter = requests(live, id, LobbyRequest::kLeave)[0].ms - placed;
    EXPECT_GE(leftAfter, 1500u);
    EXPECT_LE(leftAfter, 4000u);
    // More than a second passed with the bot leading, so the missing confirm is due to the member
    // count and not to a lack of time.
    EXPECT_TRUE(requests(live, id, LobbyRequest::kConfirm).empty());

    // The second member meets --start-min 2. The leave request was never answered with a new
    // state, so the bot still counts as leader of lobby 7 and confirms.
    state.members.push_back({99, "Other", 1});
    live.server.send(id, bytesOf(encode(state)));
    ASSERT_TRUE(waitForRequests(live, id, LobbyRequest::kConfirm, 1, 10000)) << bot.output();
    // A default-constructed state tells the bot that it is in no lobby.
    live.server.send(id, bytesOf(encode(LobbyState{})));
    ASSERT_TRUE(bot.waitForOutput("[Bot] in no lobby\n", 10000));
    EXPECT_TRUE(live.received(msg::EnterWorld).empty());

    // Written by hand as only the type and the mode, with nothing after them. The bot has to
    // accept this short form, and it enters the world though it is in no lobby at that point.
    live.server.send(id, {msg::LobbyStart, StartMode::kNewGame});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 10000, id));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    const std::string out = bot.output();
    // One search for five joined lines checks their order and also that nothing was printed
    // between them.
    EXPECT_NE(out.find("[Bot] joins the lobby 7\n"
                       "[Bot] my lobby 7 'Seven': Bot(1,leader)\n"
                       "[Bot] leaves the lobby\n"
                       "[Bot] my lobby 7 'Seven': Bot(1,leader) Other(99,ready)\n"
                       "[Bot] (leader) confirms the game\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(count(out, "[Bot] leaves the lobby\n"), 1u);
    EXPECT_NE(out.find("[Bot] the lobby starts the game (new game) - entering the world\n"), std::string::npos);
}

// Twenty states span 19 * 250 = 4750 ms. With the first shown at once and three seconds between
// lines, the next is due around state 12 (12 * 250 = 3000), so at least two lines must appear.
TEST(LobbyLive, APartyLineAtMostEveryThreeSecondsAndTheFirstAtOnce) {
    LiveServer live(coopOptions());
    BotProcess bot({"--port", live.port(), "--seconds", "30"});
    const uint32_t id = live.clientId("Bot");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(bot.waitForOutput("[Bot] welcome", 10000));
    // Twenty party states, one every 250 ms; the times they were handed to the server.
    std::vector<uint64_t> sentMs;
    // Each send is scheduled from this one start time, so a late send does not push back all those
    // after it.
    const uint64_t first = testserver::steadyMs();
    for (uint16_t i = 0; i < 20; ++i) {
        while (testserver::steadyMs() < first + i * 250u) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sentMs.push_back(testserver::steadyMs());
        // The loop index serves as the player id, so the number in a printed party line tells
        // which state it came from and is the index of its time in sentMs.
        live.server.send(id, bytesOf(encode(PartyState{.entries = {{i, "P", 5, 0, {}}}})));
        if (i == 0) {
            ASSERT_TRUE(bot.waitForOutput("[Bot] party: P(0, 5 ms, menu)\n", 10000));
        }
    }
    // Sent after the last party state on the same channel, so logged after it was read.
    live.server.send(id, bytesOf(encode(PlayerLeft{.playerId = 77})));
    ASSERT_TRUE(bot.waitForOutput("[Bot] player left: 77\n", 10000));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    std::vector<int> shown;
    for (const std::string& line : splitLines(bot.output())) {
        // A line that is not a party line converts nothing and is skipped.
        int n = -1;
        if (std::sscanf(line.c_str(), "[Bot] party: P(%d, 5 ms, menu)", &n) == 1) shown.push_back(n);
    }
    // Must stop the test on failure, because shown[0] is read next.
    ASSERT_GE(shown.size(), 2u) << bot.output();
    EXPECT_EQ(shown[0], 0);
    // Compares times of sending, while the bot spaces its lines by its own clock. The limit is
    // therefore 2500 ms and not the full 3000, which allows for uneven delivery.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(sentMs[shown[i]] - sentMs[shown[i - 1]], 2500u) << i;
}

// The bot holds a byte count and takes a chunk only when its offset matches it. After the first
// head the count is 61440, so a second head at offset 0 is dropped and the tail of 38560 bytes
// completes the 100000.
TEST(LobbyLive, AMemberTakesOnlyTheNextChunkOfTheSaveInOrder) {
    const std::string save = saveBytes(100000);
    const std::string head = save.substr(0, 61440), tail = save.substr(61440);
    LiveServer live(coopOptions());
    BotProcess bot({"--port", live.port(), "--seconds", "30"});
    const uint32_t id = live.clientId("Bot");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(bot.waitForOutput("[Bot] welcome", 10000));
    // The first entry's total is 64 * 1024 * 1024 + 1 = 67108865. Its offset 0 would otherwise be
    // a valid beginning, so only the total can rule it out.
    const SaveData chunks[] = {
        {67108865, 0, head},    // a total over 64 MiB
        {100000, 61440, tail},  // ahead of its turn
        {100000, 0, head},      // the first
        {100000, 0, head},      // its duplicate
        {100000, 61440, tail},  // the last
        {100000, 61440, tail},  // its duplicate, after the whole save
    };
    for (const SaveData& c : chunks) live.server.send(id, bytesOf(encode(c)));
    // Serves as an end marker: once the bot logs it, all six chunks have been read, including the
    // duplicate after the whole save.
    live.server.send(id, bytesOf(encode(PlayerLeft{.playerId = 77})));
    ASSERT_TRUE(bot.waitForOutput("[Bot] player left: 77\n", 10000));
    ASSERT_TRUE(live.waitForCount(msg::SaveReady, 1, 10000, id));
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    const auto ready = live.received(msg::SaveReady, id);
    // Counted after the bot has exited, so a second answer to the repeated last chunk would show
    // up here.
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].bytes, std::vector<uint8_t>{msg::SaveReady});
    EXPECT_EQ(ready[0].channel, 0);
    // The digest covers the contents and not just the length, so chunks joined in the wrong order
    // would fail even with 100000 bytes.
    const std::string line =
        "[Bot] got the leader's save (100000 bytes, sha256 " + fingerprint(save) + "...) - ready to load\n";
    EXPECT_EQ(count(bot.output(), line), 1u) << bot.output();
}

// Two bots of one fleet wait for a lobby to open, join the one a leader of
// another process creates, get ready, receive the leader's save, start and
// swap hero snapshots.
TEST(CoopLobbyLive, APartyGathersLoadsTheLeadersSaveAndStarts) {
    const std::string save = saveBytes(61441);
    TempFile file(save);
    std::vector<std::unique_ptr<testserver::Feature>> features;
    // This feature answers the lobby requests itself, so the test only watches what the bots and
    // the server do.
    features.push_back(std::make_unique<testserver::CoopLobby>());
    LiveServer live(coopOptions(), std::move(features));
    BotProcess members(
        {"--port", live.port(), "--name", "Mem", "--count", "2", "--lobby", "join", "--ready", "--seconds", "60"});
    // Both members must have seen an empty list before the leader starts; otherwise they might
    // find the lobby already open and the wait would go untested.
    ASSERT_TRUE(members.waitForOutput("[Mem1] lobbies: 0\n", 10000));
    ASSERT_TRUE(members.waitForOutput("[Mem2] lobbies: 0\n", 10000));

    std::string name;
    while (name.size() < 70) name += "Night" + std::to_string(name.size());
    // Six characters over the 64 that a lobby name may have on the wire. The bot prints all 70 but
    // sends the first 64, as the checks below on the server log and the create request show.
    name.resize(70);
    // With --start-min 3 the leader holds back until both members have joined, so the game cannot
    // start with a partial party.
    BotProcess lead({"--port", live.port(), "--name", "Lead", "--lobby", "create:" + name, "--ready", "--start",
                     "--start-min", "3", "--load-save", file.path(), "--seconds", "60"});
    ASSERT_TRUE(lead.waitForOutput("[Lead] creates a lobby '" + name + "'\n", 10000));
    const uint32_t leadId = live.clientId("Lead");
    const uint32_t mem[] = {live.clientId("Mem1"), live.clientId("Mem2")};
    ASSERT_TRUE(live.server.waitFor(
        [](const testserver::Server& s) {
            const auto log = s.logLines();
            return std::find(log.begin(), log.end(), "coop: lobby 1 starts a new game for 3 member(s)") != log.end();
        },
        30000))
        << lead.output() << members.output();

    // The start waited until both members held the save.
    const auto log = live.server.logLines();
    // Gives the position of the first matching log line, or the log's size if there is none. A
    // missing "holds the save" line thus lands after the start and fails the comparison.
    const auto firstWith = [&](const std::string& prefix) {
        return std::find_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(prefix); }) -
               log.begin();
    };
    EXPECT_LT(firstWith("coop: Lead creates lobby 1 '" + name.substr(0, 64) + "'"), std::ssize(log));
    const auto started = firstWith("coop: lobby 1 starts a new game for 3 member(s)");
    EXPECT_LT(firstWith("coop: Mem1 holds the save of lobby 1 "), started);
    EXPECT_LT(firstWith("coop: Mem2 holds the save of lobby 1 "), started);

    // Both members waited for the lobby and joined it; each bot said ready once.
    const auto all = live.server.events();
    const auto create = requests(live, leadId, LobbyRequest::kCreate);
    ASSERT_EQ(create.size(), 1u);
    // The name length follows the kind as 4000, little-endian for 64.
    EXPECT_EQ(asText(create[0].bytes), fromHex("17014000") + name.substr(0, 64));
    for (uint32_t client : {mem[0], mem[1]}) {
        const auto sent = live.received(msg::LobbyRequest, client);
        ASSERT_FALSE(sent.empty());
        // The very first lobby request of each member is the join for lobby 1, so nothing was sent
        // while the list was empty.
        EXPECT_EQ(asText(sent[0].bytes), fromHex("170201000000"));
        EXPECT_GT(indexOf(all, sent[0]), indexOf(all, create[0]));
    }
    for (uint32_t client : {leadId, mem[0], mem[1]}) {
        EXPECT_EQ(requests(live, client, LobbyRequest::kReady).size(), 1u) << client;
    }
    EXPECT_NE(members.output().find("[Mem1] joins the lobby 1\n"), std::string::npos);
    EXPECT_NE(members.output().find("[Mem2] joins the lobby 1\n"), std::string::npos);

    // The save: two chunks on channel 2, put together by each member.
    const auto chunks = live.received(msg::SaveUploadChunk, leadId);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].channel, 2);
    EXPECT_EQ(chunks[1].channel, 2);
    EXPECT_EQ(decode<SaveUploadChunk>(chunks[1].bytes).data, save.substr(61440));
    for (const char* m : {"Mem1", "Mem2"}) {
        // Waits instead of reading the output once, because the processes are still running and a
        // line may arrive after the server has logged the matching event.
        EXPECT_TRUE(members.waitForOutput("[" + std::string(m) + "] got the leader's save (61441 bytes, sha256 " +
                                              fingerprint(save) + "...) - ready to load\n",
                                          10000))
            << members.output();
    }

    // Everyone enters the world only after the start, and answers the hero snapshot.
    for (uint32_t client : {leadId, mem[0], mem[1]}) {
        ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 10000, client)) << client;
        ASSERT_TRUE(live.waitForCount(msg::HeroSnapshot, 1, 10000, client)) << client;
    }
    // A fresh copy of the record: the one taken above may predate the entries into the world.
    const auto later = live.server.events();
    // The leader may have repeated its start request, so the last one is the reference.
    const size_t start = indexOf(later, requests(live, leadId, LobbyRequest::kStart).back());
    for (uint32_t client : {leadId, mem[0], mem[1]}) {
        EXPECT_GT(indexOf(later, live.received(msg::EnterWorld, client)[0]), start) << client;
    }
    for (const char* m : {"Mem1", "Mem2"}) {
        const auto info = live.server.clientNamed(m);
        // The snapshot request id is made of the prefix and the player's id, for example hero-1-2.
        // The bot must send it back unchanged in its answer; its log line shows at most 12
        // characters of it.
        const std::string requestId = "hero-1-" + std::to_string(info->playerId);
        EXPECT_EQ(live.received(msg::HeroSnapshot, info->client)[0].bytes,
                  bytesOf(encode(HeroSnapshot{requestId, "bot-hero:" + std::string(m)})));
        EXPECT_TRUE(members.waitForOutput(
            "[" + std::string(m) + "] coop SNAPSHOT " + requestId.substr(0, 12) + " - hero sent\n", 10000));
        // "bot-hero:" has 9 characters and the names here have 4, which gives the 13 B.
        EXPECT_TRUE(lead.waitForOutput("[Lead] coop HERO DATA (13 B): bot-hero:" + std::string(m) + "\n", 10000));
    }
    EXPECT_TRUE(members.waitForOutput("[Mem1] coop HERO DATA (13 B): bot-hero:Lead\n", 10000));
    // A member also gets the other member's hero, not just the leader's.
    EXPECT_TRUE(members.waitForOutput("[Mem2] coop HERO DATA (13 B): bot-hero:Mem1\n", 10000));
    EXPECT_TRUE(
        lead.waitForOutput("[Lead] the lobby starts the game (new game difficulty DifficultyPreset_Bot flags 1) - "
                           "entering the world\n",
                           10000));
    // The party as the server sees it, with the members in the world.
    EXPECT_TRUE(lead.waitForOutput(", world at ", 10000)) << lead.output();

    // Both processes are told to stop before either is waited for, so they shut down side by side.
    members.interrupt();
    lead.interrupt();
    EXPECT_EQ(members.wait(10000), 0);
    EXPECT_EQ(lead.wait(10000), 0);
}

// kel_testserver --coop: when the leader leaves, the next member leads, and
// being ready with --start, confirms and starts the game on its own.
TEST(CoopLobbyLive, WhenTheLeaderLeavesTheNextMemberLeads) {
    // The server is a process of its own here, so the port has to be chosen up front and passed to
    // all three.
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--coop", "--summary-every", "100"}, {0, 0}, KEL_TESTSERVER_BINARY);
    // The bots start only once the server reports that it is listening.
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 5000)) << server.errors();
    // Lead has neither --ready nor --start, so it does not start the game itself during its three
    // seconds in the lobby.
    BotProcess lead(
        {"--port", port, "--name", "Lead", "--lobby", "create:Night", "--leave-at", "3", "--seconds", "40"});
    // The lobby must exist before Mem starts, and Mem then has to join before Lead's three seconds
    // are up. The log line awaited next names Mem as successor, which shows that it did.
    ASSERT_TRUE(server.waitForOutput("coop: Lead creates lobby 1 'Night'\n", 10000)) << server.output();
    BotProcess mem({"--port", port, "--name", "Mem", "--lobby", "join", "--ready", "--start", "--seconds", "40"});
    ASSERT_TRUE(server.waitForOutput("coop: Lead leaves lobby 1; Mem leads it now\n", 15000)) << server.output();
    ASSERT_TRUE(
        mem.waitForOutput("[Mem] the lobby starts the game (new game difficulty DifficultyPreset_Bot flags 1) - "
                          "entering the world\n",
                          15000))
        << mem.output() << server.output();
    ASSERT_TRUE(server.waitForOutput("coop: Mem enters the world\n", 10000));
    // A short timeout is enough, since Lead left before Mem could start the game. The joined
    // string also requires the two lines to be adjacent.
    EXPECT_TRUE(lead.waitForOutput("[Lead] leaves the lobby\n[Lead] in no lobby\n", 1000)) << lead.output();

    mem.interrupt();
    lead.interrupt();
    EXPECT_EQ(mem.wait(10000), 0);
    EXPECT_EQ(lead.wait(10000), 0);
    // The server stops last, so both bots can end their connections while it still runs.
    server.interrupt();
    EXPECT_EQ(server.wait(10000), 0);
    const std::string m = mem.output();
    // The first state in which Mem leads: it is the only member left, has player id 2 and is still
    // marked ready from before the change. Its confirm has to come after this point.
    const size_t leads = m.find("[Mem] my lobby 1 'Night': Mem(2,leader,ready)\n");
    ASSERT_NE(leads, std::string::npos) << m;
    EXPECT_GT(m.find("[Mem] (leader) confirms the game\n"), leads);
    // Lead had left before the start, so it must not be taken into the world with the party.
    EXPECT_EQ(server.output().find("coop: Lead enters the world"), std::string::npos);
}

}  // namespace
}  // namespace kel::test
