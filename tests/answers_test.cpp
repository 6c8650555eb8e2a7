// The answers to a bot's requests: which answer settles which request, and
// what a link or a run that ends leaves unanswered.
#include <gtest/gtest.h>

#include <functional>

#include "coop/lobby.h"
#include "core/answers.h"
#include "core/link.h"
#include "protocol/messages/ground_items_messages.h"
#include "protocol/messages/handshake_messages.h"
#include "protocol/messages/lobby_messages.h"
#include "protocol/messages/web_files_messages.h"
#include "tests/fixtures.h"
#include "world/ground_items.h"
#include "world/handshake.h"

namespace kel {
namespace {

using test::BotHarness;

constexpr uint64_t kAsked = 1'000'000;  // when the requests go out

Writer manifestOfTwo() {
    FileManifest m;
    m.entries = {{"a.html", 3, {}}, {"b.css", 3, {}}};
    return encode(m);
}

// A message that arrives so many ms after the requests went out.
struct Arrival {
    uint64_t afterMs;
    Writer message;
};

TEST(AnswersTest, EachAnswerSettlesTheRequestItAnswers) {
    const struct {
        const char* what;
        Request kind;
        std::function<void(BotHarness&)> ask;  // the feature's send, at kAsked
        std::vector<Arrival> arrivals;
        uint64_t answers, answerMsSum, stillWaiting;
    } cases[] = {
        {"a Welcome answers the Hello", Request::Hello, [](BotHarness& h) { sendHello(h.run, h.bot, kAsked); },
         {{40, encode(Welcome{})}, {90, encode(Welcome{})}}, 1, 40, 0},
        {"so does a Rejected", Request::Hello, [](BotHarness& h) { sendHello(h.run, h.bot, kAsked); },
         {{25, encode(Rejected{.code = 7})}}, 1, 25, 0},
        {"a DropResult answers the drop", Request::Drop,
         [](BotHarness& h) {
             h.bot.groundItems.dropDueMs = kAsked;
             dropTick(h.run, h.bot, kAsked);
         },
         {{30, encode(DropResult{.dropNumber = 9, .itemId = 4})}}, 1, 30, 0},
        {"one cut short does not", Request::Drop,
         [](BotHarness& h) {
             h.bot.groundItems.dropDueMs = kAsked;
             dropTick(h.run, h.bot, kAsked);
         },
         {{30, Writer(msg::DropResult)}}, 0, 0, 1},
        {"a TakeResult answers the take of its item, in any order", Request::Take,
         [](BotHarness& h) {
             h.bot.groundItems.pendingPickUps = {{7, kAsked}, {9, kAsked}};
             pickUpTick(h.run, h.bot, kAsked);
         },
         {{20, encode(TakeResult{.itemId = 9, .result = 1})}, {50, encode(TakeResult{.itemId = 7})}}, 2, 70, 0},
        {"and not the take of another", Request::Take,
         [](BotHarness& h) {
             h.bot.groundItems.pendingPickUps = {{7, kAsked}, {9, kAsked}};
             pickUpTick(h.run, h.bot, kAsked);
         },
         {{20, encode(TakeResult{.itemId = 9, .result = 1})}, {30, encode(TakeResult{.itemId = 5, .result = 1})}}, 1,
         20, 1},
        {"a LobbyState answers the create", Request::Lobby,
         [](BotHarness& h) {
             h.settings.lobby.lobbyAction = "create";
             lobbyStep(h.run, h.bot, kAsked);
         },
         {{15, encode(LobbyState{.lobbyId = 3})}, {60, encode(LobbyState{.lobbyId = 3})}}, 1, 15, 0},
        {"the first chunk of any file asked for answers the FileRequest", Request::File,
         [](BotHarness& h) {
             h.settings.webFiles.downloadFiles = true;
             h.receive(manifestOfTwo(), kAsked);
         },
         {{40, encode(FileChunk{.index = 1, .offset = 0, .data = "abc"})},
          {60, encode(FileChunk{.index = 0, .offset = 0, .data = "abc"})}},
         1, 40, 0},
        {"a FileRequest of no file waits for nothing", Request::File,
         [](BotHarness& h) { h.receive(manifestOfTwo(), kAsked); },
         {{40, encode(FileChunk{.index = 1, .offset = 0, .data = "abc"})}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        BotHarness h;
        c.ask(h);
        ASSERT_FALSE(h.sink.packets.empty()) << c.what;
        for (const Arrival& a : c.arrivals) h.receive(a.message, kAsked + a.afterMs);
        const size_t r = indexOf(c.kind);
        const Histogram& answerMs = h.run.figures.answerMs[r];
        EXPECT_EQ(answerMs.count(), c.answers) << c.what;
        EXPECT_EQ(answerMs.sum(), c.answerMsSum) << c.what;
        EXPECT_EQ(h.bot.answers.waiting[r].size(), c.stillWaiting) << c.what;
        uint64_t answersOfAll = 0;
        for (const Histogram& kind : h.run.figures.answerMs) answersOfAll += kind.count();
        EXPECT_EQ(answersOfAll, c.answers) << c.what << ": no other kind of request was answered";
    }
}

// Requests a link leaves behind count as unanswered once they have waited
// more than 5 s, else as still waiting; what the lobby's leave, ready and
// the like send waits for no answer.
TEST(AnswersTest, ALinkThatEndsSettlesWhatItWaitsFor) {
    BotHarness h;
    h.bot.groundItems.pendingPickUps = {{7, kAsked}};
    pickUpTick(h.run, h.bot, kAsked);
    h.bot.groundItems.pendingPickUps = {{8, kAsked + 1}};
    pickUpTick(h.run, h.bot, kAsked + 1);
    sendHello(h.run, h.bot, kAsked + 4000);
    h.bot.lobby.lobbyId = 3;
    h.bot.lobby.leaveAtMs = kAsked;
    lobbyStep(h.run, h.bot, kAsked);
    ASSERT_EQ(h.sink.packets.size(), 4u);
    setPhase(h.run, h.bot, LinkPhase::Dropped, kAsked + 5001);
    const Figures& f = h.run.figures;
    EXPECT_EQ(f.unanswered[indexOf(Request::Take)], 1u);
    EXPECT_EQ(f.stillWaiting[indexOf(Request::Take)], 1u);  // sent exactly 5 s before
    EXPECT_EQ(f.stillWaiting[indexOf(Request::Hello)], 1u);
    EXPECT_EQ(f.unanswered[indexOf(Request::Lobby)] + f.stillWaiting[indexOf(Request::Lobby)], 0u);
    // The new link's answers find nothing of the old one's waiting.
    h.receive(encode(TakeResult{.itemId = 7, .result = 1}), kAsked + 6000);
    EXPECT_EQ(f.answerMs[indexOf(Request::Take)].count(), 0u);

    // The run's end settles the same way.
    sendHello(h.run, h.bot, kAsked + 7000);
    endWaiting(h.run, h.bot, kAsked + 20000);
    EXPECT_EQ(f.unanswered[indexOf(Request::Hello)], 1u);
    endWaiting(h.run, h.bot, kAsked + 30000);
    EXPECT_EQ(f.unanswered[indexOf(Request::Hello)], 1u);
}

// A server that stops answering: the bot keeps the newest requests, and the
// oldest that make room for them count as unanswered.
TEST(AnswersTest, ABotHoldsABoundedNumberOfRequests) {
    BotHarness h;
    const uint32_t asked = PendingQueue::kMax + 3;
    for (uint32_t item = 1; item <= asked; ++item) awaitAnswer(h.run, h.bot, Request::Take, kAsked + item, item);
    const size_t take = indexOf(Request::Take);
    EXPECT_EQ(h.bot.answers.waiting[take].size(), PendingQueue::kMax);
    EXPECT_EQ(h.run.figures.unanswered[take], 3u);
    h.receive(encode(TakeResult{.itemId = 3}), kAsked + 5000);  // made room
    EXPECT_EQ(h.run.figures.answerMs[take].count(), 0u);
    h.receive(encode(TakeResult{.itemId = 4}), kAsked + 5000);
    EXPECT_EQ(h.run.figures.answerMs[take].sum(), 4996u);
}

TEST(PendingQueueTest, KeepsTheOrderOfWhatIsLeftAcrossItsRing) {
    PendingQueue q;
    for (uint32_t key = 1; key <= 5; ++key) EXPECT_FALSE(q.push({100 + key, key}).has_value());
    EXPECT_EQ(q.takeKey(3), 103u);
    EXPECT_EQ(q.takeKey(3), std::nullopt);
    EXPECT_EQ(q.takeOldest(), 101u);
    for (uint32_t key = 6; key <= 9; ++key) q.push({100 + key, key});  // wraps round the ring of 8
    EXPECT_EQ(q.takeKey(9), 109u);
    std::vector<uint64_t> left;
    q.takeAll([&](uint64_t sentMs) { left.push_back(sentMs); });
    EXPECT_EQ(left, (std::vector<uint64_t>{102, 104, 105, 106, 107, 108}));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.takeOldest(), std::nullopt);
}

}  // namespace
}  // namespace kel
