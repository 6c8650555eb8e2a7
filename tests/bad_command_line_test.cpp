// Bad command lines, as a user types them: one clear line and exit 2 before
// anything connects, never a run with invented values, never an abort.
#include <gtest/gtest.h>

#include "protocol/catalogue.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

struct NumericOption {
    const char* name;
    bool isFloat;
};

// Every option that takes a number.
constexpr NumericOption kNumeric[] = {
    {"--port", false},       {"--count", false},      {"--x", true},          {"--y", true},
    {"--z", true},           {"--radius", true},      {"--chat-at", false},   {"--coop-ready-at", false},
    {"--auth-delay", false}, {"--coop-sync", false},  {"--seconds", false},   {"--sleep", true},
    {"--gate-every", true},  {"--start-min", false},  {"--leave-at", false},  {"--spawn-rate", true},
    {"--arrival-rate", true}, {"--max-bots", false}, {"--chaos", true}, {"--server-pid", false},
};

TEST(BadCommandLine, EveryNumericOptionWithoutAValidNumberStopsBeforeAnyNetworkActivity) {
    LiveServer live;
    for (const NumericOption& option : kNumeric) {
        const std::string outOfRange = option.isFloat ? "1e39" : "99999999999";
        for (const std::vector<std::string>& value : {std::vector<std::string>{}, {"many"}, {""}, {outOfRange}}) {
            std::vector<std::string> args = {"--port", live.port(), option.name};
            args.insert(args.end(), value.begin(), value.end());
            const RunResult r = runBot(args);
            const std::string what = std::string(option.name) + " " + (value.empty() ? "(last)" : value[0]);
            EXPECT_EQ(r.exitCode, 2) << what;
            EXPECT_EQ(r.out, "") << what;
            ASSERT_EQ(splitLines(r.err).size(), 1u) << what << ": " << r.err;
            EXPECT_EQ(r.err.rfind(std::string("kel_bot: ") + option.name + " needs ", 0), 0u) << r.err;
        }
    }
    // Numbers inside structured values, and fleets no machine holds.
    const std::vector<std::vector<std::string>> structured = {
        {"--skills", "22,x"},     {"--gate", "1,2147483648"}, {"--drop", "Torch:lots"},
        {"--drop-link", "10:"},   {"--lobby", "join:-1"},     {"--coop-vote", "x:k:v@1"},
        {"--coop-npc", "G:near@5"}, {"--coop-saved", "a.sav@x"}, {"--coop-op", "@5"},
        {"--count", "2147483647"}, {"--count", "-2147483649"}, {"--spawn-rate", "0"},
    };
    for (const auto& args : structured) {
        std::vector<std::string> all = {"--port", live.port()};
        all.insert(all.end(), args.begin(), args.end());
        const RunResult r = runBot(all);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

// The files the bots send are read before any bot runs: one that cannot be
// read stops the run there, on the command line or in a plan's persona.
TEST(BadCommandLine, AFileTheBotsSendThatCannotBeReadStopsTheRunAtStart) {
    LiveServer live;
    const std::string missing = ::testing::TempDir() + "kel_no_such.sav";
    TempFolder folder;
    folder.write("plan.toml", "[[persona]]\nname = \"L\"\noptions = \"--load-save " + missing + "\"\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--coop-saved", missing + "@2"},
         "kel_bot: --coop-saved: cannot read " + missing + " (No such file or directory)\n"},
        {{"--load-save", missing}, "kel_bot: --load-save: cannot read " + missing + " (No such file or directory)\n"},
        {{"--load-save", folder.path}, "kel_bot: --load-save: cannot read " + folder.path + " (not a regular file)\n"},
        {{"--plan", folder.path + "/plan.toml", "--seconds", "5"},
         "kel_bot: --load-save: cannot read " + missing + " (No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", live.port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

TEST(BadCommandLine, TextOptionsLastAndValuesOfTheWrongFormStillRun) {
    LiveServer live;
    // A text option as the last argument is an empty text: an empty chat
    // line is never sent. Script entries of the wrong form are left out
    // without a word; unknown options too, but for one line on standard error.
    const RunResult r = runBot({"--port", live.port(), "--seconds", "2", "--coop-vote", "1:kv@3", "--coop-event",
                                "bridge@4", "--coop-npc", "Guard@5", "--coop-saved", "no-at", "--coop-conv", "start",
                                "--bogus", "--chat"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "kel_bot: ignoring unknown option '--bogus'\n");
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 5000));
    EXPECT_TRUE(live.received(msg::Chat).empty());
    EXPECT_EQ(splitLines(r.out).back(), "kel_bot finished");
}

}  // namespace
}  // namespace kel::test
