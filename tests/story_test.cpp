// The co-op script: what each entry sends, what it logs, and when.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "coop/story.h"
#include "protocol/messages/story_notices_messages.h"
#include "tests/fixtures.h"
#include "tests/support.h"
#include "tests/wire_packet.h"

namespace kel::test {
namespace {

// The tests pass the time to receive() and storyStep() by hand, so no test sleeps and a moment can
// be hit to the millisecond. Being far from zero, it also exposes code that takes a due time as
// absolute and not as counted from the start.
constexpr uint64_t kStart = 5'000'000;

using Bytes = std::vector<uint8_t>;

// A bot on a co-op server whose lobby started the game at kStart.
void startGame(BotHarness& h, uint64_t at = kStart) {
    // The receive time given here is the zero from which the script's seconds are counted.
    h.receive(Bytes{msg::LobbyStart, 1}, at);
    // Removes whatever the start itself logged, so that later log checks see the script's lines
    // alone.
    h.logSink.text.clear();
}

// Returns the packets sent since the last call and empties the sink, so an empty result means that
// nothing new went out. It also checks in passing that script packets are reliable and on channel
// 0.
std::vector<Bytes> takeSent(BotHarness& h) {
    std::vector<Bytes> out;
    for (const auto& p : h.sink.packets) {
        EXPECT_EQ(p.channel, 0u);
        EXPECT_EQ(p.flags, kReliable);
        out.push_back(p.bytes);
    }
    h.sink.packets.clear();
    return out;
}

// Replaces a file of that name if there is one. The temporary stream closes at the end of its
// statement, so the content is complete when the path is returned.
std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// The expected bytes are spelled out by hand, so a mistake shared by the encoder and the Packet
// helper cannot hide. Strings carry a 16-bit little-endian length: 04 00, then the four letters of
// "talk".
TEST(StoryScript, EncodedExamples) {
    BotHarness h;
    h.settings = settingsFrom({"--coop-ready-at", "0", "--coop-talk", "hi", "--coop-sync", "0"});
    startGame(h);
    h.receive(encode(CoopEventNotice{.number = 9}));
    // An entry at second 0 is due in a pass at the very moment of the start.
    storyStep(h.run, h.bot, kStart);
    const std::vector<Bytes> expected = {
        Bytes{0x1b, 0x01},
        Bytes{0x1c, 0x04, 0x04, 0x00, 0x74, 0x61, 0x6c, 0x6b, 0x02, 0x00, 0x68, 0x69},
        Bytes{0x20, 0x09, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(takeSent(h), expected);
}

// Several rows pin down how arguments are cut. Vote kind 300 goes out as 44 and op 263 as 7, the
// low 8 bits. A vote's value keeps its colons ("a:b"), while an op takes two arguments and drops
// the "c". A value of "-" is sent as an empty string, and "$K" without a key vanishes, so "$Kx$K"
// becomes "x".
TEST(StoryScript, EachEntrySendsOnceAtItsTime) {
    const std::string save = writeFile("story_abc.sav", "abc");
    const std::string empty = writeFile("story_empty.sav", "");
    const std::string tagAbc = "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319";
    const std::string tagEmpty = "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8";
    // For menu choices, "menu:2:Yes:sub" with key T1 gives "T1|s2", flag 1 and index 2, while
    // index -1 gives "T1|m-1" and goes out as 0xFFFF. With two fields, "menu:2", the index is 0. A
    // talk vote for the key follows a menu choice unless the key is empty.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string key;     // announced by a CoopConversationNotice before
        uint32_t lastEvent;  // announced by a CoopEventNotice before
        int dueMs;           // after the start
        // Compared as a whole, so the order of the packets counts too: the cutscene comes before
        // its talk vote, and the menu choice before the talk vote for its key.
        std::vector<Bytes> sent;
        std::string log;
    } cases[] = {
        {"cutscene with the talk vote", {"--coop-ready-at", "5", "--coop-talk", "hello all"}, "", 0, 5000,
         {Packet(27).u8(1), Packet(28).u8(4).str("talk").str("hello all")},
         "[Bot1] coop: at the startup cutscene (held)\n"},
        {"cutscene alone", {"--coop-ready-at", "2"}, "", 0, 2000, {Packet(27).u8(1)},
         "[Bot1] coop: at the startup cutscene (held)\n"},
        {"vote with the conversation key", {"--coop-vote", "2:route_$K:left@30"}, "T7", 0, 30000,
         {Packet(28).u8(2).str("route_T7").str("left")}, "[Bot1] coop: votes kind 2 'route_$K' -> 'left'\n"},
        {"vote with markers and no key", {"--coop-vote", "2:$Kx$K:a:b@1"}, "", 0, 1000,
         {Packet(28).u8(2).str("x").str("a:b")}, "[Bot1] coop: votes kind 2 '$Kx$K' -> 'a:b'\n"},
        {"vote with an empty value", {"--coop-vote", "1:ready:-@0"}, "", 0, 0, {Packet(28).u8(1).str("ready").str("")},
         "[Bot1] coop: votes kind 1 'ready' -> '-'\n"},
        {"vote kind in 8 bits", {"--coop-vote", "300:k:v@1"}, "", 0, 1000, {Packet(28).u8(44).str("k").str("v")},
         "[Bot1] coop: votes kind 44 'k' -> 'v'\n"},
        {"saved game", {"--coop-saved", save + "@15"}, "", 0, 15000, {Packet(36).str(tagAbc)},
         "[Bot1] coop: saved (" + save + ", tag bddd813c6342)\n"},
        {"saved game that is empty", {"--coop-saved", empty + "@1"}, "", 0, 1000, {Packet(36).str(tagEmpty)},
         "[Bot1] coop: saved (" + empty + ", tag 0e5751c026e5)\n"},
        {"menu sub choice and its talk vote", {"--coop-conv", "menu:2:Yes:sub@12"}, "T1", 0, 12000,
         {Packet(33).u8(2).str("").str("T1").str("T1|s2").u8(1).u16(2).str("Yes"),
          Packet(28).u8(4).str("talk").str("T1")},
         "[Bot1] coop: conv menu T1|s2\n"},
        {"menu with a negative index", {"--coop-conv", "menu:-1:No@1"}, "T1", 0, 1000,
         {Packet(33).u8(2).str("").str("T1").str("T1|m-1").u8(0).u16(0xFFFF).str("No"),
          Packet(28).u8(4).str("talk").str("T1")},
         "[Bot1] coop: conv menu T1|m-1\n"},
        {"menu of two fields, no key: no talk vote", {"--coop-conv", "menu:2@12"}, "", 0, 12000,
         {Packet(33).u8(2).str("").str("").str("|m0").u8(0).u16(0).str("")}, "[Bot1] coop: conv menu |m0\n"},
        {"conversation start", {"--coop-conv", "start:Diego@3"}, "T1", 0, 3000,
         {Packet(33).u8(1).str("Diego").str("T1").str("").u8(0).u16(0).str("")},
         "[Bot1] coop: conv start Diego\n"},
        {"acting", {"--coop-conv", "acting@8"}, "T1", 0, 8000,
         {Packet(33).u8(3).str("").str("T1").str("").u8(0).u16(0).str("")}, "[Bot1] coop: conv acting \n"},
        {"another kind", {"--coop-conv", "leave:x@2"}, "", 0, 2000,
         {Packet(33).u8(4).str("").str("").str("").u8(0).u16(0).str("")}, "[Bot1] coop: conv leave \n"},
        {"op from --coop-conv", {"--coop-conv", "op@5"}, "", 0, 5000, {Packet(34).u8(1).u8(0).str("").str("")},
         "[Bot1] coop: story op 0 '' ''\n"},
        {"story op", {"--coop-op", "7:Chapter2@60"}, "", 0, 60000, {Packet(34).u8(1).u8(7).str("Chapter2").str("")},
         "[Bot1] coop: story op 7 'Chapter2' ''\n"},
        {"story op with both arguments", {"--coop-op", "263:a:b:c@1"}, "", 0, 1000,
         {Packet(34).u8(1).u8(7).str("a").str("b")}, "[Bot1] coop: story op 7 'a' 'b'\n"},
        {"event from a negative time: at once", {"--coop-event", "3:bridge_down@-5"}, "", 0, 0,
         {Packet(30).u8(3).str("bridge_down").f32(100).f32(200).f32(300).f32(90)},
         "[Bot1] coop: event kind 3 'bridge_down'\n"},
        {"event from the most negative time", {"--coop-event", "1:e@-2147483648"}, "", 0, 0,
         {Packet(30).u8(1).str("e").f32(100).f32(200).f32(300).f32(90)}, "[Bot1] coop: event kind 1 'e'\n"},
        {"dead npc", {"--coop-npc", "Guard:250 dead@20"}, "", 0, 20000,
         {Packet(31).u8(1).str("Guard").f32(250).f32(250).f32(0).f32(0).f32(0).u8(0).f32(250)},
         "[Bot1] coop: npc state 'Guard' from 250 cm\n"},
        {"living npc", {"--coop-npc", "Diego:12.75@1"}, "", 0, 1000,
         {Packet(31).u8(1).str("Diego").f32(12.75f).f32(12.75f).f32(0).f32(0).f32(100).u8(1).f32(12.75f)},
         "[Bot1] coop: npc state 'Diego' from 13 cm\n"},
        {"sync before any event", {"--coop-sync", "10"}, "", 0, 10000, {Packet(32).u32(0)},
         "[Bot1] coop: sync after #0\n"},
        {"sync after the highest event", {"--coop-sync", "1"}, "", 4000000000u, 1000, {Packet(32).u32(4000000000u)},
         "[Bot1] coop: sync after #4000000000\n"},
    };
    for (const auto& c : cases) {
        BotHarness h;
        h.settings = settingsFrom(c.args);
        std::string why;
        // Must come before the steps, because it stores the tag that the saved-game entry sends.
        // For scripts without --coop-saved it has nothing to read and must still succeed.
        ASSERT_TRUE(readCoopSaved(h.settings, why)) << c.what << ": " << why;
        startGame(h);
        if (!c.key.empty()) h.receive(encode(CoopConversationNotice{.state = 11, .key = c.key}));
        // Zero stands for no notice at all, and the sync then has to report #0.
        if (c.lastEvent) h.receive(encode(CoopEventNotice{.number = c.lastEvent}));
        // The two notices log lines of their own, which must not mix with the script's.
        h.logSink.text.clear();
        // An entry at second 5 must be silent at 4999 ms and go out at 5000. Entries due at 0 have
        // no earlier moment to test. That includes events with a negative time, down to
        // -2147483648 seconds, which no longer fits 32 bits once counted in milliseconds.
        if (c.dueMs > 0) {
            storyStep(h.run, h.bot, kStart + c.dueMs - 1);
            EXPECT_TRUE(takeSent(h).empty()) << c.what << ": early";
        }
        storyStep(h.run, h.bot, kStart + c.dueMs);
        EXPECT_EQ(takeSent(h), c.sent) << c.what;
        EXPECT_EQ(h.takeLog(), c.log) << c.what;
        // 100,000 seconds later, past the due time of every row, so an entry that is not marked as
        // done would show up again.
        storyStep(h.run, h.bot, kStart + 100'000'000);
        EXPECT_TRUE(takeSent(h).empty()) << c.what << ": twice";
        EXPECT_EQ(h.takeLog(), "") << c.what;
    }
}

// The talk text has no time of its own: it goes out with the cutscene, so it stays unsent when
// --coop-ready-at is missing or negative. A negative time switches off the cutscene and the saved
// game, whereas for --coop-event it means at once.
TEST(StoryScript, NegativeOrMissingTimesSwitchTheirActionOff) {
    const std::vector<std::string> scripts[] = {
        {"--coop-talk", "hello"},
        {"--coop-ready-at", "-1", "--coop-talk", "hello"},
        {"--coop-saved", "x.sav@-1"},
        {"--coop-saved", "x.sav"},
        {"--coop-vote", "1:a@5:b"},
    };
    for (const auto& args : scripts) {
        BotHarness h;
        h.settings = settingsFrom(args);
        startGame(h);
        storyStep(h.run, h.bot, kStart + 100'000'000);
        EXPECT_TRUE(takeSent(h).empty()) << args[0] << " " << args[1];
        EXPECT_EQ(h.takeLog(), "") << args[0] << " " << args[1];
    }
}

// The options are given in a different order from the one expected, which shows that the pass has
// a fixed order of steps: cutscene, votes, saved game, conversation, op, sync, NPC. Only entries
// of the same kind follow the command line.
TEST(StoryScript, DueEntriesGoOutInOnePassStepByStepInListOrder) {
    BotHarness h;
    // The vote "1:e:f" is due a second later and must be missing from this pass. "none.sav" is
    // never read, as this test does not call readCoopSaved(); the type of the packet is all that
    // is checked.
    h.settings = settingsFrom({"--coop-sync", "0", "--coop-npc", "N:1@0", "--coop-conv", "acting@0", "--coop-op", "2@0",
                         "--coop-saved", ::testing::TempDir() + "none.sav@0", "--coop-vote", "1:a:b@0",
                         "--coop-vote", "1:c:d@0", "--coop-vote", "1:e:f@1", "--coop-ready-at", "0"});
    startGame(h);
    storyStep(h.run, h.bot, kStart);
    std::vector<uint8_t> types;
    // The first byte of a packet is its message type.
    for (const auto& p : takeSent(h)) types.push_back(p[0]);
    EXPECT_EQ(types, (std::vector<uint8_t>{27, 28, 28, 36, 33, 34, 32, 31}));
    const auto lines = splitLines(h.takeLog());
    // Stops the test before the fixed indexes below could run past the end of a shorter log.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "[Bot1] coop: votes kind 1 'a' -> 'b'");
    EXPECT_EQ(lines[2], "[Bot1] coop: votes kind 1 'c' -> 'd'");
    EXPECT_EQ(lines[6], "[Bot1] coop: sync after #0");
    EXPECT_EQ(lines[7], "[Bot1] coop: npc state 'N' from 1 cm");
}

TEST(StoryScript, AnotherStartRearmsTheListsButNotTheCutsceneTalkOrSave) {
    BotHarness h;
    h.settings = settingsFrom({"--coop-ready-at", "0", "--coop-talk", "hi", "--coop-saved", "x.sav@0", "--coop-vote",
                         "1:a:b@2", "--coop-event", "1:e@2"});
    startGame(h);
    storyStep(h.run, h.bot, kStart + 2000);
    // Cutscene, talk vote, saved game, vote and event: everything is due by second 2.
    EXPECT_EQ(takeSent(h).size(), 5u);

    // The new start moves the zero, so the vote and the event given "@2" are due at 12,000 ms and
    // not before. Cutscene, talk and saved game, all at second 0, would be overdue in the next
    // pass if this start had rearmed them.
    startGame(h, kStart + 10'000);
    storyStep(h.run, h.bot, kStart + 11'999);
    EXPECT_TRUE(takeSent(h).empty());
    storyStep(h.run, h.bot, kStart + 12'000);
    const std::vector<Bytes> again = {Packet(28).u8(1).str("a").str("b"),
                                      Packet(30).u8(1).str("e").f32(100).f32(200).f32(300).f32(90)};
    EXPECT_EQ(takeSent(h), again);
}

// The bots send the tag of the file as it was at start, whatever happens to it later.
TEST(StoryScript, TheSavedGameIsTheOneReadAtStart) {
    const std::string path = writeFile("story_late.sav", "abc");
    BotHarness h;
    h.settings = settingsFrom({"--coop-saved", path + "@1"});
    std::string why;
    // Read once, before the loop. Both rounds below must send the tag stored here.
    ASSERT_TRUE(readCoopSaved(h.settings, why)) << why;
    // First the content changes, then the file is gone. The casts give both values one type,
    // without which the braced list would not compile in this loop.
    for (const char* later : {static_cast<const char*>("changed"), static_cast<const char*>(nullptr)}) {
        if (later) writeFile("story_late.sav", later);
        else ::unlink(path.c_str());
        startGame(h);
        storyStep(h.run, h.bot, kStart + 1000);
        // A new start does not rearm the saved game, so the flag is cleared by hand to make the
        // second round send it again.
        h.bot.story.savedSent = false;
        const std::vector<Bytes> expected = {
            Packet(36).str("bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319")};
        EXPECT_EQ(takeSent(h), expected) << (later ? later : "removed");
    }
}

// What cannot be read whole is refused at start, with the system's reason;
// a script that never sends the file does not read it.
TEST(StoryScript, ASavedGameThatCannotBeReadIsRefusedAtStart) {
    const std::string missing = ::testing::TempDir() + "story_missing.sav";
    const std::string directory = ::testing::TempDir();
    // Nobody ever writes to it: opening it for reading would wait forever.
    const std::string pipe = ::testing::TempDir() + "story_pipe.sav";
    ::unlink(pipe.c_str());
    // mkfifo() fails when the path already exists, hence the unlink before it, which clears a pipe
    // left by an earlier run.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // In the last two rows the time is negative or missing, so the file is never sent. Reading
    // then succeeds without touching it, although it does not exist.
    const struct {
        std::vector<std::string> args;
        bool read;
        std::string why;
    } cases[] = {
        {{"--coop-saved", missing + "@15"}, false, "No such file or directory"},
        {{"--coop-saved", directory + "@1"}, false, "not a regular file"},
        {{"--coop-saved", pipe + "@1"}, false, "not a regular file"},
        {{"--coop-saved", missing + "@-1"}, true, ""},
        {{"--coop-saved", missing}, true, ""},
    };
    for (const auto& c : cases) {
        BotSettings s = settingsFrom(c.args);
        std::string why;
        EXPECT_EQ(readCoopSaved(s, why), c.read) << c.args[1];
        // The reason stays empty on success, so a caller can print it as it is after a refusal.
        EXPECT_EQ(why, c.why) << c.args[1];
        // The tag stays empty in all the rows, both when the file is refused and when it is not
        // needed.
        EXPECT_EQ(s.story.coopSavedTag, "") << c.args[1];
    }
}

}  // namespace
}  // namespace kel::test
