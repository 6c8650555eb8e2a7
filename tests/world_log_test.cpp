/*
 * Runs the world message handlers over hand-built bodies and compares what they log with exact
 * lines, then checks the wire layout of StreamIn and WorldCallRecord directly. A Build writes a
 * body into a Writer that already holds a type byte; that byte is dropped before a MessageReader
 * sees the rest. The table from logCases drives the handler tests through the fixture, while the
 * layout tests use the same builders without it. Many bodies are cut short or hold overlong texts,
 * because what a handler prints, or refuses to print, for them is fixed here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/bot_record.h"
#include "core/link.h"
#include "core/packet_sink.h"
#include "core/run_context.h"
#include "platform/log.h"
#include "protocol/messages/world_call.h"
#include "protocol/messages/world_log_messages.h"
#include "protocol/reader.h"
#include "protocol/version.h"
#include "protocol/writer.h"
#include "world/world_log.h"

namespace kel {
namespace {

using Handler = void (*)(RunContext&, BotRecord&, MessageReader&, uint64_t);
using Build = std::function<void(Writer&)>;

// Takes the place of the bot's connection and counts what is sent through it, so that a test can
// demand that a handler sent nothing.
class CountingSink : public PacketSink {
public:
    // Reports success, so a handler that did send would carry on as if the packet had gone out,
    // and the count would give it away.
    bool sendPacket(const OutgoingMessage&, uint8_t, uint8_t) override {
        ++sent;
        return true;
    }
    int sent = 0;
};

// Runs one handler over a message body built by `build` and captures its output.
class WorldLogFixture : public ::testing::Test {
protected:
    // The name supplies the "[Bot1]" that starts the expected lines.
    void SetUp() override {
        bot.name = "Bot1";
        bot.sink = &sink;
    }

    // Returns the whole log of the fixture, not just the text of this call: a second call in one
    // test gets the first call's lines as well. A null `build` leaves the body empty.
    std::string run(Handler handler, const Build& build) {
        Writer message(0);
        if (build) build(message);
        // The Writer puts the type byte first, and handlers get a reader that stands behind it.
        // With nothing built, this leaves a span of zero bytes.
        const auto body = message.bytes().subspan(1);
        MessageReader in(body.data(), body.size());
        handler(context, bot, in, 0);
        return log.text;
    }

    // The log and the range coder must stay declared above `context`: members are constructed in
    // the order of declaration, and the context is built from both.
    StringLog log;
    SharedRangeCoder rangeCoder;
    RunContext context{"127.0.0.1", kDefaultPort, log, {}, rangeCoder};
    CountingSink sink;
    BotRecord bot;
};

// Makes a body of exactly these bytes, for cases that a well-formed writer call could not produce,
// such as a text count larger than the text. The bytes are captured by copy because the Build runs
// long after the argument is gone.
Build raw(std::vector<uint8_t> bytes) {
    return [bytes](Writer& w) { w.writeRaw(bytes.data(), bytes.size()); };
}

// The whole message from `build` but its last `cut` bytes.
Build cutTail(Build build, size_t cut) {
    // The body is first written to a Writer of its own, since its length is known only when it is
    // complete. `cut` must not exceed that length: the subtraction is unsigned and would wrap to a
    // huge size.
    return [build, cut](Writer& w) {
        Writer full(0);
        build(full);
        const auto body = full.bytes().subspan(1);
        w.writeRaw(body.data(), body.size() - cut);
    };
}

// Builds a full StreamIn body. Bit 0 of `flags` marks an NPC. With the default last text, 40 bytes
// follow the position: 4 for the float, 16 for the four integers, 8 for two floats, 1, 2, and 9
// for three one-letter texts with two-byte counts. StreamInCutInsidePosition cuts 4 + 40 and so
// loses exactly z as well.
Build streamIn(uint16_t id, uint8_t flags, std::string name, std::string className, float x, float y, float z,
               std::string lastText = "c") {
    return [=](Writer& w) {
        w.writeU16(id);
        w.writeU8(flags);
        // The write limit of 1000 lies far above what the reader accepts, 64 for the name and 128
        // for the other texts, so overlong texts reach the reader uncut and its refusal can be
        // tested.
        w.writeString(name, 1000);
        w.writeString(className, 1000);
        w.writeVec3(x, y, z);
        w.writeF32(0.5f);
        // The values from here on differ from one another, so that StreamInLayout notices groups
        // that are swapped or read at the wrong offset.
        for (uint32_t v : {11u, 12u, 13u, 14u}) w.writeU32(v);
        w.writeF32(1.5f);
        w.writeF32(2.5f);
        w.writeU8(9);
        w.writeU16(77);
        w.writeString("a", 1000);
        w.writeString("b", 1000);
        w.writeString(lastText, 1000);
    };
}

// `timeOfDay` is in seconds, and bit 0 of `flags` is what adds "(set now)" to the line; the other
// bits must change nothing.
Build worldTime(float timeOfDay, float pace, uint8_t flags) {
    return [=](Writer& w) {
        w.writeF32(timeOfDay);
        w.writeF32(pace);
        w.writeU8(flags);
    };
}

// The common record of the world call cases. `extra` and `tailByte` are filled although no
// expected line shows them, so a handler that printed them would fail the exact comparison.
WorldCallRecord doorCall(std::string user, float value) {
    WorldCallRecord r;
    r.kind = 1;
    r.message = "Message.Door";
    r.target = "Gate1";
    r.property = "m_CurrentSection";
    r.user = std::move(user);
    r.value = value;
    r.extra = "not logged";
    r.tailByte = 9;
    return r;
}

// Goes through the same serialize function as the program, which puts the caller's id before the
// record. A caller of 0xFFFF is logged as the kept state; 0 and 65534 are still ordinary players.
Build worldCall(uint16_t caller, WorldCallRecord record) {
    return [=](Writer& w) {
        const WorldCallEvent event{.caller = caller, .record = record};
        WriteStream s(w);
        serialize(s, event);
    };
}

// A world call whose texts are written with the given lengths, past any cap.
Build worldCallWithTextLengths(std::array<size_t, 6> lengths) {
    return [=](Writer& w) {
        // Written by hand because serialize cuts each text to its maximum, as
        // WritingCutsOverlongTexts shows, and an overlong one would never reach the reader. The
        // order of fields here must therefore follow the wire order of WorldCallEvent.
        w.writeU16(7);
        w.writeU8(1);
        for (size_t n : lengths) w.writeString(std::string(n, 't'), 100000);
        w.writeF32(1.0f);
        w.writeU8(0);
    };
}

// One row of the table. The label becomes part of a gtest name, so it must be unique and consist
// of letters, digits and underscores.
struct LogCase {
    std::string label;
    Handler handler;
    // May be null, which stands for a message without a body.
    Build build;
    // The complete log after the call. An empty string means that the handler must refuse the
    // message without printing anything.
    std::string expected;
};

// The rows show two ways of treating a short body. Most handlers still print, with 0 or an empty
// text for what is missing: a lone byte 5 is no 16-bit id, so PlayerLeft prints 0, not 5. A world
// call is printed only if it was read to its last byte, so cutting just the tail byte silences it.
std::vector<LogCase> logCases() {
    // PlayerJoined sets no such limit on a name as StreamIn does: all 300 letters must appear in
    // the line.
    const std::string longName(300, 'n');
    // The longest name that StreamIn accepts. With one letter more the name reads as empty and so
    // does all that follows it, which is why StreamInName65Refused expects position (0, 0, 0) and
    // no class although both were written.
    const std::string name64(64, 'g');
    // NaN and 1e12 fit no int, and their rows expect -3:-14. That is what the smallest 32-bit int
    // gives as seconds: -2147483648 / 3600 is -596523, whose remainder by 24 is -3, and the -848
    // seconds left over make -14 minutes.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The skills rows print the count as sent, but the list ends with one 0 where the bytes run
    // out: a count of 1000 with the bytes 1 and 2 gives "1000 [1,2,0]". In the time rows the hours
    // wrap at 24, so 90000 seconds, or 25 hours, read 01:00, while a negative time keeps its sign
    // in both parts: -3725.9 gives -1:-2.
    return {
        {"PlayerJoined", onPlayerJoined, [](Writer& w) { w.writeU16(7); w.writeString("Alice", 65535); },
         "[Bot1] player joined: 7 Alice\n"},
        {"PlayerJoinedEmptyBody", onPlayerJoined, nullptr, "[Bot1] player joined: 0 \n"},
        {"PlayerJoinedIdOnly", onPlayerJoined, [](Writer& w) { w.writeU16(300); }, "[Bot1] player joined: 300 \n"},
        {"PlayerJoinedHighId", onPlayerJoined, [](Writer& w) { w.writeU16(65535); w.writeString("x", 9); },
         "[Bot1] player joined: 65535 x\n"},
        {"PlayerJoinedLongName", onPlayerJoined, [=](Writer& w) { w.writeU16(1); w.writeString(longName, 65535); },
         "[Bot1] player joined: 1 " + longName + "\n"},
        {"PlayerJoinedNameCountBeyondBody", onPlayerJoined, raw({9, 0, 10, 0, 'a', 'b', 'c'}),
         "[Bot1] player joined: 9 \n"},

        {"PlayerLeft", onPlayerLeft, [](Writer& w) { w.writeU16(12); }, "[Bot1] player left: 12\n"},
        {"PlayerLeftOneByte", onPlayerLeft, raw({5}), "[Bot1] player left: 0\n"},

        {"StreamOut", onStreamOut, [](Writer& w) { w.writeU16(65535); }, "[Bot1] stream out: 65535\n"},
        {"StreamOutEmptyBody", onStreamOut, nullptr, "[Bot1] stream out: 0\n"},

        {"SnapshotRequest", onSnapshotRequest, [](Writer& w) { w.writeU16(42); },
         "[Bot1] snapshot requested for 42\n"},
        {"SnapshotRequestEmptyBody", onSnapshotRequest, nullptr, "[Bot1] snapshot requested for 0\n"},

        {"NpcControl", onNpcControl, [](Writer& w) { w.writeU16(513); w.writeU8(255); },
         "[Bot1] NPC 513 control: 255\n"},
        {"NpcControlIdOnly", onNpcControl, [](Writer& w) { w.writeU16(4); }, "[Bot1] NPC 4 control: 0\n"},

        {"ClientEvent", onClientEvent, [](Writer& w) { w.writeString("Door.Open", 65535); },
         "[Bot1] client event 'Door.Open'\n"},
        {"ClientEventEmptyText", onClientEvent, [](Writer& w) { w.writeString("", 65535); },
         "[Bot1] client event ''\n"},
        {"ClientEventCountBeyondBody", onClientEvent, raw({5, 0, 'a'}), "[Bot1] client event ''\n"},

        {"ChatLineWithoutLobbyByte", onChatLine, [](Writer& w) { w.writeU32(99); w.writeString("hello", 65535); },
         "[Bot1] chat: hello\n"},
        {"ChatLineLobbyByte1", onChatLine,
         [](Writer& w) { w.writeU32(99); w.writeString("hello", 65535); w.writeU8(1); },
         "[Bot1] chat [lobby]: hello\n"},
        {"ChatLineLobbyByte2", onChatLine,
         [](Writer& w) { w.writeU32(99); w.writeString("hello", 65535); w.writeU8(2); }, "[Bot1] chat: hello\n"},
        {"ChatLineEmptyBody", onChatLine, nullptr, "[Bot1] chat: \n"},
        // The byte after a refused count is part of the text, not a lobby marker.
        {"ChatLineCountBeyondBody", onChatLine, raw({0, 0, 0, 0, 10, 0, 1}), "[Bot1] chat: \n"},

        {"StreamInNpc", onStreamIn, streamIn(12, 1, "Guard", "Soldier", 100.4f, -20.6f, 3.0f),
         "[Bot1] stream in: 12 NPC Guard at (100, -21, 3) class Soldier\n"},
        {"StreamInNpcWithOtherFlagBits", onStreamIn, streamIn(12, 0xFF, "Guard", "Soldier", 0, 0, 0),
         "[Bot1] stream in: 12 NPC Guard at (0, 0, 0) class Soldier\n"},
        {"StreamInPlayerHidesClass", onStreamIn, streamIn(3, 2, "Alice", "Soldier", 1, 2, 3),
         "[Bot1] stream in: 3 Alice at (1, 2, 3)\n"},
        {"StreamInNpcEmptyClass", onStreamIn, streamIn(5, 1, "Crow", "", 0, 0, 0),
         "[Bot1] stream in: 5 NPC Crow at (0, 0, 0) class \n"},
        {"StreamInName64", onStreamIn, streamIn(5, 0, name64, "", 0, 0, 0),
         "[Bot1] stream in: 5 " + name64 + " at (0, 0, 0)\n"},
        {"StreamInName65Refused", onStreamIn, streamIn(5, 1, std::string(65, 'g'), "Soldier", 7, 8, 9),
         "[Bot1] stream in: 5 NPC  at (0, 0, 0) class \n"},
        {"StreamInOverlongTrailingTextStillLogs", onStreamIn,
         streamIn(6, 1, "Guard", "Soldier", 1, 2, 3, std::string(129, 'c')),
         "[Bot1] stream in: 6 NPC Guard at (1, 2, 3) class Soldier\n"},
        {"StreamInCutInsidePosition", onStreamIn, cutTail(streamIn(8, 0, "A", "", 5, 6, 7), 4 + 40),
         "[Bot1] stream in: 8 A at (5, 6, 0)\n"},
        {"StreamInEmptyBody", onStreamIn, nullptr, "[Bot1] stream in: 0  at (0, 0, 0)\n"},

        {"SkillsCountZero", onCharacterSkills, [](Writer& w) { w.writeU16(4); w.writeU16(0); },
         "[Bot1] skills of character 4: 0 []\n"},
        {"SkillsThree", onCharacterSkills, raw({4, 0, 3, 0, 22, 23, 5}), "[Bot1] skills of character 4: 3 [22,23,5]\n"},
        {"SkillsCountThreeOneByte", onCharacterSkills, raw({4, 0, 3, 0, 22}),
         "[Bot1] skills of character 4: 3 [22,0]\n"},
        {"SkillsCountThreeNoBytes", onCharacterSkills, raw({4, 0, 3, 0}), "[Bot1] skills of character 4: 3 [0]\n"},
        {"SkillsExtraBytesIgnored", onCharacterSkills, raw({4, 0, 2, 0, 22, 23, 24, 25}),
         "[Bot1] skills of character 4: 2 [22,23]\n"},
        {"SkillsFullByteRange", onCharacterSkills, raw({4, 0, 2, 0, 255, 0}),
         "[Bot1] skills of character 4: 2 [255,0]\n"},
        {"SkillsLargeCountShortBody", onCharacterSkills, raw({1, 1, 0xE8, 0x03, 1, 2}),
         "[Bot1] skills of character 257: 1000 [1,2,0]\n"},
        {"SkillsEmptyBody", onCharacterSkills, nullptr, "[Bot1] skills of character 0: 0 []\n"},

        {"WorldTime", onWorldTime, worldTime(3725.9f, 1.0f, 0), "[Bot1] world time 01:02, pace 1.0\n"},
        {"WorldTimeHoursWrap", onWorldTime, worldTime(90000.0f, 1.0f, 0), "[Bot1] world time 01:00, pace 1.0\n"},
        {"WorldTimeLastMinute", onWorldTime, worldTime(86399.9f, 2.5f, 0), "[Bot1] world time 23:59, pace 2.5\n"},
        {"WorldTimeSetNow", onWorldTime, worldTime(0.0f, 2.5f, 1), "[Bot1] world time 00:00, pace 2.5 (set now)\n"},
        {"WorldTimeOnlyBit0IsSetNow", onWorldTime, worldTime(0.0f, 1.0f, 2), "[Bot1] world time 00:00, pace 1.0\n"},
        {"WorldTimeAllFlags", onWorldTime, worldTime(60.0f, 1.0f, 0xFF),
         "[Bot1] world time 00:01, pace 1.0 (set now)\n"},
        {"WorldTimeNegative", onWorldTime, worldTime(-3725.9f, -1.0f, 0), "[Bot1] world time -1:-2, pace -1.0\n"},
        {"WorldTimeSmallNegativeTruncatesToZero", onWorldTime, worldTime(-59.9f, 1.0f, 0),
         "[Bot1] world time 00:00, pace 1.0\n"},
        {"WorldTimeNaN", onWorldTime, worldTime(nan, 1.0f, 0), "[Bot1] world time -3:-14, pace 1.0\n"},
        {"WorldTimeOutOfRange", onWorldTime, worldTime(1e12f, 1.0f, 0), "[Bot1] world time -3:-14, pace 1.0\n"},
        {"WorldTimeTimeOnly", onWorldTime, [](Writer& w) { w.writeF32(3600.0f); },
         "[Bot1] world time 01:00, pace 0.0\n"},
        {"WorldTimeEmptyBody", onWorldTime, nullptr, "[Bot1] world time 00:00, pace 0.0\n"},

        {"WorldCallFromKeptState", onWorldCallEvent, worldCall(0xFFFF, doorCall("Alice", 2.0f)),
         "[Bot1] world call from the kept state: kind 1 '' Message.Door Gate1 m_CurrentSection = 2 user Alice\n"},
        {"WorldCallFromPlayerWithoutUser", onWorldCallEvent, worldCall(7, doorCall("", 0.5f)),
         "[Bot1] world call from player 7: kind 1 '' Message.Door Gate1 m_CurrentSection = 0.5\n"},
        {"WorldCallFromPlayer0", onWorldCallEvent, worldCall(0, doorCall("", -1.5f)),
         "[Bot1] world call from player 0: kind 1 '' Message.Door Gate1 m_CurrentSection = -1.5\n"},
        {"WorldCallFromPlayer65534", onWorldCallEvent, worldCall(65534, doorCall("", 1e6f)),
         "[Bot1] world call from player 65534: kind 1 '' Message.Door Gate1 m_CurrentSection = 1e+06\n"},
        {"WorldCallNamedKind", onWorldCallEvent,
         [](Writer& w) {
             // Differs from the door call in kind and name, to show that the number and the quoted
             // name in the line both come from the record.
             WorldCallRecord r = doorCall("Bob", 3.0f);
             r.kind = 200;
             r.name = "lever";
             // worldCall only returns a Build; the second pair of brackets runs it on this Writer.
             worldCall(12, r)(w);
         },
         "[Bot1] world call from player 12: kind 200 'lever' Message.Door Gate1 m_CurrentSection = 3 user Bob\n"},
        {"WorldCallCutBeforeTailByte", onWorldCallEvent, cutTail(worldCall(7, doorCall("Alice", 2.0f)), 1), ""},
        {"WorldCallCallerOnly", onWorldCallEvent, [](Writer& w) { w.writeU16(7); }, ""},
        {"WorldCallEmptyBody", onWorldCallEvent, nullptr, ""},
        {"WorldCallTarget129Refused", onWorldCallEvent, worldCallWithTextLengths({1, 1, 129, 1, 1, 1}), ""},
        {"WorldCallUser129Refused", onWorldCallEvent, worldCallWithTextLengths({1, 1, 1, 1, 129, 1}), ""},
        {"WorldCallExtra512Accepted", onWorldCallEvent, worldCallWithTextLengths({0, 1, 1, 1, 0, 512}),
         "[Bot1] world call from player 7: kind 1 '' t t t = 1\n"},
        {"WorldCallExtra513Refused", onWorldCallEvent, worldCallWithTextLengths({0, 1, 1, 1, 0, 513}), ""},
    };
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LogCase.
// Without it a failing case would be described by a dump of the struct's bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.label; }

// Joins the fixture to the table, so that each row starts with a new log, sink and bot.
class WorldLogCaseTest : public WorldLogFixture, public ::testing::WithParamInterface<LogCase> {};

TEST_P(WorldLogCaseTest, PrintsExactLine) {
    const LogCase& c = GetParam();
    // The handler gets the bot by a reference it could write through. These copies show afterwards
    // that printing changed neither its id nor its name.
    const uint16_t playerId = bot.playerId;
    const std::string name = bot.name;
    EXPECT_EQ(run(c.handler, c.build), c.expected);
    EXPECT_EQ(sink.sent, 0) << "world log handlers never send";
    EXPECT_EQ(bot.playerId, playerId);
    EXPECT_EQ(bot.name, name);
}

// The label replaces gtest's running number, so a row can be picked by name, as in
// Handlers/WorldLogCaseTest.PrintsExactLine/PlayerLeft.
INSTANTIATE_TEST_SUITE_P(Handlers, WorldLogCaseTest, ::testing::ValuesIn(logCases()),
                         [](const ::testing::TestParamInfo<LogCase>& p) { return p.param.label; });

TEST_F(WorldLogFixture, EachCallPrintsOneMoreLine) {
    // The result is dropped on purpose: the next call returns this line again, followed by its
    // own.
    run(onPlayerLeft, raw({1, 0}));
    EXPECT_EQ(run(onStreamOut, raw({2, 0})), "[Bot1] player left: 1\n[Bot1] stream out: 2\n");
}

// Reads a full message back and compares the groups that the log line never shows, which the
// handler tests therefore cannot check.
TEST(StreamInLayout, ReadsEveryGroupAndNothingMore) {
    Writer w(0);
    streamIn(12, 1, "Guard", "Soldier", 1, 2, 3, "last")(w);
    // A byte beyond the last field. Exactly one byte must remain unread, which proves that the
    // layout ends where the builder ends and takes nothing extra.
    w.writeU8(0xEE);
    const auto body = w.bytes().subspan(1);
    MessageReader in(body.data(), body.size());
    const auto r = readMessage<StreamIn>(in);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 1u);
    EXPECT_EQ(r.id, 12);
    EXPECT_EQ(r.flags, 1);
    EXPECT_EQ(r.name, "Guard");
    EXPECT_EQ(r.className, "Soldier");
    EXPECT_EQ(r.position.z, 3.0f);
    EXPECT_EQ(r.group6, 0.5f);
    EXPECT_EQ(r.group7, (std::array<uint32_t, 4>{11, 12, 13, 14}));
    EXPECT_EQ(r.group8, (std::array<float, 2>{1.5f, 2.5f}));
    EXPECT_EQ(r.group9, 9);
    EXPECT_EQ(r.group10, 77);
    EXPECT_EQ(r.group11, (std::array<std::string, 3>{"a", "b", "last"}));
}

// Tries the accepted lengths at their limits and then one letter over, one text at a time, so that
// a failure points to a single limit.
TEST(StreamInLayout, TextMaxima) {
    struct Case {
        const char* label;
        std::string name, className, lastText;
        bool ok;
    };
    const Case cases[] = {
        {"all at their maxima", std::string(64, 'n'), std::string(128, 'c'), std::string(128, 't'), true},
        {"name over 64", std::string(65, 'n'), "", "", false},
        {"class over 128", "n", std::string(129, 'c'), "", false},
        {"last text over 128", "n", "c", std::string(129, 't'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Writer w(0);
        streamIn(1, 1, c.name, c.className, 0, 0, 0, c.lastText)(w);
        const auto body = w.bytes().subspan(1);
        MessageReader in(body.data(), body.size());
        const auto r = readMessage<StreamIn>(in);
        EXPECT_EQ(in.ok(), c.ok);
        // A refused text comes back empty rather than shortened: 129 letters in the last text give
        // "", not the first 128.
        EXPECT_EQ(r.group11[2], c.ok ? c.lastText : "");
    }
}

// Tests that fill in only a few fields count on the others starting out empty or zero.
TEST(WorldCallRecordTest, FreshRecordIsEmpty) {
    const WorldCallRecord r;
    EXPECT_EQ(r.kind, 0);
    EXPECT_TRUE(r.name.empty() && r.message.empty() && r.target.empty() && r.property.empty() && r.user.empty() &&
                r.extra.empty());
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.tailByte, 0);
}

// Pins the bytes themselves, since a round trip would still succeed if writer and reader changed
// their order together. After the type byte 19 and the kind, each text is a two-byte count, low
// byte first, and its letters; 1.0f is 0x3F800000 and so appears as 0, 0, 0x80, 0x3F.
TEST(WorldCallRecordTest, WritesFieldsInWireOrder) {
    WorldCallRecord r;
    r.kind = 1;
    r.name = "N";
    r.message = "M";
    r.target = "T";
    r.property = "P";
    r.user = "U";
    r.extra = "X";
    r.value = 1.0f;
    r.tailByte = 0xAB;
    const Writer w = encode(WorldCall{r});
    const std::vector<uint8_t> expected = {19, 1,   1, 0, 'N', 1, 0, 'M', 1, 0,    'T', 1, 0,
                                           'P', 1, 0, 'U', 1,   0, 'X', 0, 0, 0x80, 0x3F, 0xAB};
    EXPECT_EQ(std::vector<uint8_t>(w.bytes().begin(), w.bytes().end()), expected);
}

// Writes the record as a WorldCall, whose body is the bare record without a caller, and reads that
// body back. Both pointers are written unconditionally and must not be null.
WorldCallRecord roundTrip(const WorldCallRecord& r, size_t* remaining, bool* ok) {
    const Writer w = encode(WorldCall{r});
    const auto body = w.bytes().subspan(1);
    MessageReader in(body.data(), body.size());
    WorldCallRecord back = readMessage<WorldCallRecord>(in);
    *remaining = in.remaining();
    *ok = in.ok();
    return back;
}

TEST(WorldCallRecordTest, RoundTripKeepsEveryField) {
    WorldCallRecord r;
    r.kind = 7;
    r.name = "name";
    r.message = "Message.Door";
    // This text and `extra` below are exactly at their maxima, which must pass uncut in both
    // directions.
    r.target = std::string(128, 't');
    r.property = "m_CurrentSection";
    r.user = "Alice";
    r.extra = std::string(512, 'x');
    r.value = -12.25f;
    r.tailByte = 200;
    // Starts at a value the test does not accept, as `ok` does, so that the checks cannot pass on
    // untouched variables.
    size_t remaining = 99;
    bool ok = false;
    const WorldCallRecord back = roundTrip(r, &remaining, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(back.kind, r.kind);
    EXPECT_EQ(back.name, r.name);
    EXPECT_EQ(back.message, r.message);
    EXPECT_EQ(back.target, r.target);
    EXPECT_EQ(back.property, r.property);
    EXPECT_EQ(back.user, r.user);
    EXPECT_EQ(back.extra, r.extra);
    EXPECT_EQ(back.value, r.value);
    EXPECT_EQ(back.tailByte, r.tailByte);
}

// The writer shortens what the reader would refuse, so a record with overlong texts still arrives
// readable, with all its later fields in place.
TEST(WorldCallRecordTest, WritingCutsOverlongTexts) {
    WorldCallRecord r;
    r.name = std::string(129, 'a');
    // Two different letters show which end is kept: 128 of the 200 are left, the 100 b's and the
    // first 28 c's.
    r.target = std::string(100, 'b') + std::string(100, 'c');
    r.user = std::string(300, 'u');
    r.extra = std::string(600, 'x');
    size_t remaining = 99;
    bool ok = false;
    const WorldCallRecord back = roundTrip(r, &remaining, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(back.name, std::string(128, 'a'));
    EXPECT_EQ(back.target, r.target.substr(0, 128));
    EXPECT_EQ(back.user, std::string(128, 'u'));
    EXPECT_EQ(back.extra, std::string(512, 'x'));
}

TEST(WorldCallRecordTest, ReadingRefusesOverlongTexts) {
    // Lengths of name, message, target, property, user, extra.
    const std::array<size_t, 6> refused[] = {
        {129, 0, 0, 0, 0, 0}, {0, 129, 0, 0, 0, 0}, {0, 0, 129, 0, 0, 0},
        {0, 0, 0, 129, 0, 0}, {0, 0, 0, 0, 129, 0}, {0, 0, 0, 0, 0, 513},
    };
    // Each row has a single text one letter over its maximum and the others empty, so that every
    // limit is tested on its own.
    for (const auto& lengths : refused) {
        Writer w(0);
        worldCallWithTextLengths(lengths)(w);
        const auto body = w.bytes().subspan(3);  // past type and caller
        MessageReader in(body.data(), body.size());
        const auto r = readMessage<WorldCallRecord>(in);
        EXPECT_FALSE(in.ok()) << "lengths " << lengths[0] << "," << lengths[1] << "," << lengths[2] << ","
                              << lengths[3] << "," << lengths[4] << "," << lengths[5];
        // The builder wrote 1.0, so 0 here shows that nothing after the refused text was taken
        // from the body.
        EXPECT_EQ(r.value, 0.0f);
    }
}

}  // namespace
}  // namespace kel
