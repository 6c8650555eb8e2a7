// Arbitrary packets for one bot in each state that changes what it does with
// them. Input: one byte picks the state, then packets, each a uint16 length
// and that many bytes, with 0-255 ms between them and a bot turn after each.
// Every message the bot sends must be one of its types, on the channel and
// with the flags of the catalogue, and read back whole with its own layout;
// every log line must stay one printable line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/link.h"
#include "fleet/dispatch.h"
#include "fleet/turn.h"
#include "protocol/catalogue.h"
#include "protocol/digest.h"
#include "protocol/version.h"
#include "tests/sent_messages.h"

namespace {

using namespace kel;

class CheckingSink final : public PacketSink {
public:
    bool sendPacket(const OutgoingMessage& message, uint8_t flags, uint8_t channel) override {
        std::vector<uint8_t> bytes(message.size());
        if (!message.writeInto(bytes)) std::abort();
        const msg::SendTraits traits = msg::sendTraits(bytes.empty() ? 0 : bytes[0]);
        if (!traits.known || traits.flags != flags || traits.channel != channel || !test::readsBackWhole(bytes)) {
            std::fprintf(stderr, "bad send: type %d, %zu bytes, flags %d, channel %d\n", bytes.empty() ? -1 : bytes[0],
                         bytes.size(), flags, channel);
            std::abort();
        }
        return true;
    }
};

void checkPrintable(const std::string& log) {
    for (size_t i = 0; i < log.size(); ++i) {
        const auto c = static_cast<unsigned char>(log[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            std::fprintf(stderr, "control byte %d in the log at %zu\n", c, i);
            std::abort();
        }
    }
    if (!log.empty() && log.back() != '\n') std::abort();
}

BotSettings everything() {
    BotSettings s;
    s.actions.chatText = "hi";
    s.actions.skills = {22, 23};
    s.actions.sleepHours = 8;
    s.actions.gatePositions = {3, 2, 1, 0};
    s.actions.gateEverySeconds = 0.001f;
    s.groundItems.dropItem = "ItMw_1H_Torch";
    s.groundItems.takeItems = true;
    s.webFiles.downloadFiles = true;
    s.identity.authDelayMs = 5;
    s.lobby.lobbyAction = "join";
    s.lobby.ready = true;
    s.lobby.start = true;
    s.save.loadSavePath = "/dev/null";
    s.lobby.leaveAtSeconds = 1;
    s.story.coopReadyAtSeconds = 0;
    s.story.coopTalk = true;
    s.story.coopTalkText = "talk";
    s.story.coopVotes = {{2, "route_$K", "left", 0}, {1, "k", "-", -5}};
    s.story.coopSteps = {{.kind = "start", .target = "Diego", .seconds = 0},
                   {.kind = "menu", .choiceText = "Yes", .choiceIndex = 2, .sub = true, .seconds = 0},
                   {.kind = "op", .opCode = 7, .opArgA = "A", .opArgB = "B", .seconds = 0}};
    s.story.coopEvents = {{.type = CoopEventEntry::Type::Event, .kind = 3, .name = "bridge", .seconds = 0},
                    {.type = CoopEventEntry::Type::Npc, .name = "Guard", .distance = 250, .dead = true, .seconds = 0},
                    {.type = CoopEventEntry::Type::Sync, .seconds = 0}};
    s.story.coopSavedFile = "/nonexistent/kel.sav";
    s.story.coopSavedAtSeconds = 0;
    return s;
}

void prepare(BotRecord& bot, uint8_t state) {
    bot.name = "Fuzz";
    bot.playerId = 7;
    switch (state % 5) {
        case 0:  // connected, waiting for the Welcome
            bot.link.phase = LinkPhase::Connected;
            break;
        case 1:  // plain server, in the world
            bot.link.phase = LinkPhase::InWorld;
            break;
        case 2:  // co-op, in a lobby it leads
            bot.link.phase = LinkPhase::Welcomed;
            bot.coopServer = true;
            bot.lobby.lobbyId = 1;
            bot.lobby.leaderId = 7;
            bot.lobby.members = 2;
            break;
        case 3:  // co-op, the game started
            bot.link.phase = LinkPhase::InWorld;
            bot.coopServer = true;
            bot.lobby.started = true;
            bot.lobby.startMs = 1'000'000;
            bot.story.votesDone.assign(2, false);
            bot.story.storyStepsDone.assign(3, false);
            bot.story.eventsDone.assign(3, false);
            break;
        default:  // welcomed on a plain server, about to enter
            bot.link.phase = LinkPhase::Welcomed;
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = initCrypto();
    static const BotSettings settings = everything();
    static const SharedRangeCoder rangeCoder;
    if (!ready || size == 0) return 0;
    StringLog log;
    RunContext run{"127.0.0.1", kDefaultPort, log, {}, rangeCoder};
    CheckingSink sink;
    BotRecord bot;
    bot.sink = &sink;
    bot.settings = &settings;
    prepare(bot, data[0]);
    uint64_t now = 1'000'000;
    size_t at = 1;
    while (at + 3 <= size) {
        const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 3);
        now += data[at + 2];
        at += 3;
        dispatchMessage(run, bot, data + at, length, now);
        at += length;
        botTurn(run, bot, now, false);
        checkPrintable(log.text);
    }
    return 0;
}
