// Bad command lines, as a user types them: one clear line and exit 2 before
// anything connects, never a run with invented values, never an abort.
#include <gtest/gtest.h>

#include <fstream>

#include "protocol/catalogue.h"
#include "stats/summary_json.h"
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

// The game client's own options read the leading number and ignore the rest,
// which a warning names; the options added since take whole values only.
// Either way one line on standard error, and a refused value stops the
// program before anything connects.
TEST(BadCommandLine, TextAfterANumberIsRefusedByAddedOptionsAndNamedByTheClientsOwn) {
    LiveServer live;
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string line;
    } cases[] = {
        {{"--arrival-rate", "2,5", "--seconds", "1"}, 2, "kel_bot: --arrival-rate needs a number, got \"2,5\""},
        {{"--arrival-rate", "5.0.0", "--seconds", "1"}, 2, "kel_bot: --arrival-rate needs a number, got \"5.0.0\""},
        {{"--chaos", "5x"}, 2, "kel_bot: --chaos needs a number, got \"5x\""},
        {{"--max-bots", "5x", "--arrival-rate", "1", "--seconds", "1"}, 2,
         "kel_bot: --max-bots needs a whole number from 1 to 2147483647, got \"5x\""},
        {{"--shard", "1/1/1"}, 2, "kel_bot: --shard needs a whole number, got \"1/1\" in \"1/1/1\""},
        {{"--spawn-rate", "5/s"}, 2, "kel_bot: --spawn-rate needs a number, got \"5/s\""},
        {{"--net-seed", "7 "}, 2, "kel_bot: --net-seed needs a whole number, got \"7 \""},
        {{"--chaos-seed", "0x10"}, 2, "kel_bot: --chaos-seed needs a whole number from 0, got \"0x10\""},
        {{"--stats", "1s"}, 2, "kel_bot: --stats needs a whole number of seconds from 1 to 2147483647, got \"1s\""},
        {{"--stall-ms", "250ms"}, 2,
         "kel_bot: --stall-ms needs a whole number of milliseconds from 1 to 2147483647, got \"250ms\""},
        {{"--server-pid", "1x"}, 2, "kel_bot: --server-pid needs a process id from 1 to 2147483647, got \"1x\""},
        // One range, one message, whatever side of it a value lies on.
        {{"--server-pid", "-1"}, 2, "kel_bot: --server-pid needs a process id from 1 to 2147483647, got \"-1\""},
        {{"--server-pid", "99999999999"}, 2,
         "kel_bot: --server-pid needs a process id from 1 to 2147483647, got \"99999999999\""},
        {{"--seconds", "1s"}, 0, "kel_bot: ignoring \"s\" after the number in --seconds \"1s\""},
        {{"--seconds", "1", "--count", "2 bots"}, 0, "kel_bot: ignoring \" bots\" after the number in --count \"2 bots\""},
        {{"--seconds", "1", "--skills", "22x,23"}, 0, "kel_bot: ignoring \"x\" after the number in --skills \"22x,23\""},
        {{"--seconds", "1", "--radius", "2.5.1"}, 0, "kel_bot: ignoring \".1\" after the number in --radius \"2.5.1\""},
        {{"--seconds", "1", "--drop-link", "9:2\x1b[2J"}, 0,
         "kel_bot: ignoring \"\\x1b[2J\" after the number in --drop-link \"9:2\\x1b[2J\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", live.port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.line;
        EXPECT_EQ(r.err, c.line + "\n");
        if (c.exitCode != 0) {
            EXPECT_EQ(r.out, "") << c.line;
        }
    }
    EXPECT_EQ(live.server.totals().connects, 6u) << "the bots of the five runs";
    // A plan's persona is no game client: whole values only there.
    const TempFile plan("seconds = 1\n[[persona]]\nname = \"A\"\noptions = \"--chat-at 5s\"\n");
    const RunResult r = runBot({"--port", live.port(), "--plan", plan.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(":4:11: options: --chat-at needs a whole number, got \"5s\""), std::string::npos) << r.err;
    EXPECT_EQ(live.server.totals().connects, 6u);
}

// Text from the command line or a file that reaches the terminal, written to
// move the cursor, retitle the window or forge a line of its own: each stays
// one line, its control bytes shown as \xNN.
TEST(BadCommandLine, TextFromArgumentsAndFilesReachesTheTerminalEscaped) {
    LiveServer live;
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\nkel_bot: forged";
    const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J\\x0akel_bot: forged";
    TempFolder folder;
    RunSummary run;
    run.program = "kel_bot " + hostile;
    run.durationMs = 1000;
    run.complete = true;
    const std::string base = folder.path + "/base.json", current = folder.path + "/current.json";
    std::ofstream(base) << toJson(run);
    run.program = "kel_bot 0.1.87-alpha";
    std::ofstream(current) << toJson(run);
    const struct {
        std::vector<std::string> args;
        std::string binary;
        int exitCode;
    } cases[] = {
        {{"--stages", "1" + hostile + "/1m"}, KEL_BOT_BINARY, 2},
        {{"--net", "delay=" + hostile}, KEL_BOT_BINARY, 2},
        {{"--net-mix", hostile + ":100"}, KEL_BOT_BINARY, 2},
        {{"--threshold", "welcomed>=" + hostile}, KEL_BOT_BINARY, 2},
        {{"--plan", folder.path + "/" + hostile}, KEL_BOT_BINARY, 2},
        {{"--compare", folder.path + "/" + hostile, current}, KEL_BOT_BINARY, 2},
        {{"--summary-json", folder.path + "/none/" + hostile}, KEL_BOT_BINARY, 2},
        {{"--seconds", "1", "--" + hostile}, KEL_BOT_BINARY, 0},
        {{"--compare", base, current}, KEL_BOT_BINARY, 0},
        {{"--host", hostile}, KEL_TESTSERVER_BINARY, 1},
        {{"--answer-delay", hostile}, KEL_TESTSERVER_BINARY, 2},
        {{"--stall", hostile}, KEL_TESTSERVER_BINARY, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (c.binary == KEL_BOT_BINARY) args.insert(args.begin(), {"--port", live.port()});
        BotProcess p(args, {0, 0}, c.binary);
        const int code = p.wait(20000);
        const std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(code, c.exitCode) << what << "\n" << p.errors();
        for (const std::string& text : {p.output(), p.errors()}) {
            EXPECT_EQ(text.find('\x1b'), std::string::npos) << what << "\n" << text;
            EXPECT_EQ(text.find('\x07'), std::string::npos) << what << "\n" << text;
            EXPECT_EQ(text.find("\nkel_bot: forged"), std::string::npos) << what << "\n" << text;
        }
        const std::string said = c.args[0] == "--compare" && c.exitCode == 0 ? p.output() : p.errors();
        EXPECT_NE(said.find(shown), std::string::npos) << what << "\n" << said;
    }
}

}  // namespace
}  // namespace kel::test
