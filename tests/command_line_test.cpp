/*
 * Checks how the bot's arguments become Settings, a help or version request, or an error, and that
 * the help text and the options reference agree with the parser's own list of names. Nothing here
 * connects to a server: parse() builds an argument vector and the tests look at the returned
 * ParseResult. The large tables share two forms, one for accepted arguments with the warnings
 * expected and one for errors. The co-op tests then compare whole ordered lists, where an entry of
 * the wrong shape is dropped but a bad number is an error.
 */
#include "app/command_line.h"
#include "fleet/fleet.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kel {
namespace {

// Puts a program name in front, as a real main gets it. The pointers refer to the strings in args,
// which outlive the call. Unlike a real argv, no null pointer follows the last argument, so the
// count alone marks the end.
ParseResult parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"kel_bot"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller still gets the settings and goes on. Warnings are not looked at here, so a test that
// cares about them must go through checkCases.
Settings parseOk(const std::vector<std::string>& args) {
    ParseResult r = parse(args);
    EXPECT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
    return r.settings;
}

// The brackets make empty arguments and blanks visible in a failure: "--name" followed by an empty
// text shows as [--name][].
std::string joined(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += "[" + a + "]";
    return s;
}

// Two values differ from what one might expect. The co-op times start at -1 and not 0, since 0 is
// itself a second that can be asked for. dropLinkBackSeconds is 0 here, although "--drop-link 10"
// without a second number sets it to 5, so that 5 comes from reading the option and not from the
// field's default.
TEST(CommandLine, NoArgumentsGiveTheDefaults) {
    const Settings s = parseOk({});
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 28970);
    EXPECT_EQ(s.bot.baseName, "Bot");
    EXPECT_EQ(s.botCount, 1);
    EXPECT_EQ(s.bot.walk.originX, 0.0f);
    EXPECT_EQ(s.bot.walk.originY, 0.0f);
    EXPECT_EQ(s.bot.walk.originZ, 0.0f);
    EXPECT_EQ(s.bot.walk.radius, 300.0f);
    EXPECT_EQ(s.runSeconds, 0);
    EXPECT_EQ(s.bot.story.coopReadyAtSeconds, -1);
    EXPECT_EQ(s.bot.story.coopSavedAtSeconds, -1);
    EXPECT_EQ(s.bot.identity.identitySalt, "kel-bot");
    EXPECT_EQ(s.bot.actions.gateEverySeconds, 4.0f);
    EXPECT_EQ(s.bot.actions.gateTrigger, "MainDoorEntranceOldCamp");
    EXPECT_EQ(s.bot.actions.gateUser, "Interactive_Winch_C_UAID_F02F7423E0E3F2CD01_1432664233");
    EXPECT_EQ(s.bot.groundItems.dropAmount, 1);
    EXPECT_EQ(s.bot.handshake.dropLinkBackSeconds, 0);
    EXPECT_EQ(s.bot.lobby.startMin, 1);
    EXPECT_EQ(s.bot.lobby.lobbyJoinId, 0u);
    EXPECT_FALSE(s.queryMode);
    EXPECT_FALSE(s.bot.lobby.start);
    EXPECT_TRUE(s.bot.actions.skills.empty());
    EXPECT_TRUE(s.bot.story.coopEvents.empty());
}

// The game client's own help text, unchanged, comes first.
const std::string kClientHelp =
    "kel_bot 0.1.87-alpha - test players without the game\n"
    "  kel_bot [--host 127.0.0.1] [--port 28970] [--name Bot] [--count 1] [--x 0] [--y 0] [--z 0] [--radius 300]\n"
    "          [--chat \"/command or text\" [--chat-at 0]] [--skills 22,23] [--sleep 8] [--seconds 0] [--password pw]\n"
    "  kel_bot --query [--host 127.0.0.1] [--port 28970]     what the server list sees (ping + info JSON)\n"
    "  --seconds 0 = until Ctrl+C or the window is closed\n"
    "  --skills = skill numbers (ESkill) the bots report as their own, like the game client\n"
    "  --sleep = hours the bots sleep in a bed right after entering the world (onPlayerSleep on the server)\n"
    "  --files = download the server's web UI files and check them (SHA-256)\n"
    "  --gate 3,2,1,0 [--gate-every 4] [--gate-trigger MainDoorEntranceOldCamp] [--gate-user <winch actor>]\n"
    "         = turn a winch like a player: one gate position every few seconds (Old Camp main gate: 4 closed, 0 open)\n"
    "  --drop ItMw_1H_Torch[:amount] = throw that item 2 s after entering the world (ground items); --take = pick up every ground item it gets\n"
    "  --drop-link A:B = lose the connection A s after entering the world (no goodbye), connect again B s later with the resume token\n"
    "  co-op server (<coop enabled=\"true\">): --lobby create[:name] | join[:id] | none (join = the first open lobby), --ready,\n"
    "         --start [--start-min N] (the leader starts a new game once every member is ready / N members are in; --start-load = a saved game alone, --load-save file = the party loads that save: the members get it first), --chat-lobby (the --chat line to the party chat), --leave-at S (leave the lobby S s after joining it);\n"
    "         the bots enter the world only after their lobby started\n"
    "  The bots walk circles around (x, y, z); setPlayerPosition(botId, x, y, z) in a server script moves them.\n";

// The options a text names, each once, in order.
std::vector<std::string> optionsIn(const std::string& text) {
    std::vector<std::string> names;
    // The first group wants the start of the text or a character that is neither a lower-case
    // letter nor a dash, so a match cannot begin in the middle of a word or a run of dashes. The
    // name itself is greedy: "[--chat-at 0]" gives "--chat-at", not "--chat".
    static const std::regex kOption("(^|[^a-z-])(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        // A linear search keeps the order of first appearance, which a set would lose. "--seconds"
        // stands in the client's text more than once and is listed once.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

// Works in two steps: the client's text must be an exact prefix, then the rest is split into lines
// and its names are added to those of the first part. The combined list is compared with
// optionNames() in both directions, so an option added to the parser without a help line fails,
// and so does a help line without an option.
TEST(CommandLine, HelpIsTheClientsTextThenEveryOtherOptionOneLineEach) {
    const std::string help = test::printedBy(printHelp);
    // Has to be an ASSERT: were the help shorter than the client's text, the substr on the rest
    // would throw.
    ASSERT_EQ(help.substr(0, kClientHelp.size()), kClientHelp);
    const std::string more = help.substr(kClientHelp.size());
    const std::vector<std::string> lines = {
        "More options (docs/options.md):",
        " figures and outputs (standard output stays the bots' log):",
        "  --auth-delay MS                   hold every answer to the server's identity challenge back MS ms",
        "  --coop-op CODE[:A[:B]]@S          a story operation CODE (0-255) with the texts A and B at S s",
        "  --strict                          an unknown argument is an error (exit 2), not a warning",
        "  --version                         print the version and end",
        " the stand-in server to try all of this against: kel_testserver --help (docs/testserver.md)",
    };
    // The newlines on both sides demand a whole line. As the client's text has already used up its
    // own last newline, the first entry is found only if an empty line comes before "More
    // options".
    for (const std::string& line : lines) EXPECT_NE(more.find("\n" + line + "\n"), std::string::npos) << line;
    // Between them the two parts name every option but -h and /?; the second
    // part gives each of the others a line of its own.
    std::vector<std::string> named = optionsIn(kClientHelp);
    std::istringstream moreLines(more);
    for (std::string line; std::getline(moreLines, line);) {
        // rfind with position 0 is a prefix test. Option rows are indented by two spaces and group
        // headings by one, so the headings drop out here.
        if (line.rfind("  --", 0) != 0) continue;
        // Takes the text between the indent and the next blank: in "  --strict   an unknown..."
        // the blank is at 10, and 10 - 2 = 8 characters give "--strict".
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        // Looks at the client's names and the rows added so far, so an option explained in both
        // parts, or twice in the second, is caught.
        EXPECT_EQ(std::count(named.begin(), named.end(), name), 0) << name << " twice";
        named.push_back(name);
    }
    for (const std::string& name : optionNames()) {
        if (name == "-h" || name == "/?") continue;
        EXPECT_NE(std::find(named.begin(), named.end(), name), named.end()) << name;
    }
    for (const std::string& name : named) {
        // Held in a variable so that both iterators come from the same container.
        const auto known = optionNames();
        EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << name << " is not an option";
    }
}

// docs/options.md has a row for every option, and for nothing else: a row
// begins "| `--name".
TEST(CommandLine, TheOptionsReferenceHasARowForEveryOption) {
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/docs/options.md");
    ASSERT_TRUE(in) << "docs/options.md";
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        // Captures the name without the backtick in front of it. -h and /? have alternatives of
        // their own because they do not fit the two-dash pattern.
        static const std::regex kRow("^\\| `(--[a-z][a-z-]*|-h|/\\?)");
        std::smatch m;
        if (std::regex_search(line, m, kRow)) rows.push_back(m[1]);
    }
    std::vector<std::string> known = optionNames();
    // Sorting makes the order of the rows irrelevant, but duplicates stay in: an option with two
    // rows makes the lists differ.
    std::sort(rows.begin(), rows.end());
    std::sort(known.begin(), known.end());
    EXPECT_EQ(rows, known);
}

// The version request wins over the valid option before it and the unknown one after it.
TEST(CommandLine, VersionPrintsTheVersion) {
    EXPECT_EQ(parse({"--count", "2", "--version", "--bogus"}).kind, ParseResult::Kind::Version);
    EXPECT_EQ(test::printedBy(printVersion), "kel_bot 0.1.87-alpha\n");
}

TEST(CommandLine, HelpEndsParsingWhereverItStands) {
    const std::vector<std::vector<std::string>> cases = {
        {"--help"},
        {"-h"},
        {"/?"},
        {"--port", "70000", "--help"},
        {"--count", "abc", "-h"},           // an earlier bad number does not hide the help
        {"/?", "--count", "abc", "--port"},  // nothing after the help is examined
    };
    // The number errors in these rows would each end a run without the help, as the error table
    // further down shows for "--count abc". Here the help has to win from either side of them.
    for (const auto& args : cases) {
        EXPECT_EQ(parse(args).kind, ParseResult::Kind::Help) << joined(args);
    }
    // The help names are matched exactly. These look-alikes are treated like other unknown
    // options, so the run goes on.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--HELP"}, {"-help"}, {"--help=1"}}) {
        EXPECT_EQ(parse(args).kind, ParseResult::Kind::Run) << joined(args);
    }
}

// One accepted command line: check looks at the fields the row is about, and a row without
// warnings claims that there are none.
struct OptionCase {
    std::vector<std::string> args;
    std::function<void(const Settings&)> check;
    // What standard error names, in order: every argument that was skipped.
    std::vector<std::string> warnings = {};
};

void checkCases(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ParseResult r = parse(c.args);
        // Ends the loop at the first row that does not parse, because checking settings from a
        // failed parse would bury the real cause under further failures.
        ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
        c.check(r.settings);
        // Compares the whole list, so a surplus warning, a missing one or a changed order fails as
        // well.
        EXPECT_EQ(r.warnings, c.warnings);
    }
}

// Numbers are read as 32-bit integers first and then fitted to the field. A port keeps its low 16
// bits, so 70000 becomes 70000 - 65536 = 4464 and -1 becomes 65535, while a count below 1 is
// raised to 1. Leading blanks and a plus sign are accepted. Text after the number is dropped with
// a warning, in which a tab is shown as \x09 so that the message stays readable.
TEST(CommandLine, EachOptionSetsItsField) {
    const std::vector<OptionCase> cases = {
        {{"--host", "game.example"}, [](const Settings& s) { EXPECT_EQ(s.host, "game.example"); }},
        {{"--port", "1234"}, [](const Settings& s) { EXPECT_EQ(s.port, 1234); }},
        {{"--port", "70000"}, [](const Settings& s) { EXPECT_EQ(s.port, 4464); }},
        {{"--port", "-1"}, [](const Settings& s) { EXPECT_EQ(s.port, 65535); }},
        {{"--name", " Night Owl "}, [](const Settings& s) { EXPECT_EQ(s.bot.baseName, " Night Owl "); }},
        {{"--count", "5"}, [](const Settings& s) { EXPECT_EQ(s.botCount, 5); }},
        {{"--count", "0"}, [](const Settings& s) { EXPECT_EQ(s.botCount, 1); }},
        {{"--count", "-3"}, [](const Settings& s) { EXPECT_EQ(s.botCount, 1); }},
        {{"--count", " \t+12s"}, [](const Settings& s) { EXPECT_EQ(s.botCount, 12); },
         {"kel_bot: ignoring \"s\" after the number in --count \" \\x09+12s\""}},
        {{"--count", "2147483647"}, [](const Settings& s) { EXPECT_EQ(s.botCount, 2147483647); }},
        {{"--x", "1.5", "--y", "-2", "--z", "3e2"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.walk.originX, 1.5f);
             EXPECT_EQ(s.bot.walk.originY, -2.0f);
             EXPECT_EQ(s.bot.walk.originZ, 300.0f);
         }},
        {{"--x", ".25m", "--y", "0x10", "--z", "1e-50"},
         [](const Settings& s) {
             // Hexadecimal is not understood: "0x10" stops at the x, yields 0 and warns about
             // "x10". 1e-50 is too small for a float and quietly becomes 0, unlike 1e39, which is
             // too large and an error.
             EXPECT_EQ(s.bot.walk.originX, 0.25f);
             EXPECT_EQ(s.bot.walk.originY, 0.0f);
             EXPECT_EQ(s.bot.walk.originZ, 0.0f);
         },
         {"kel_bot: ignoring \"m\" after the number in --x \".25m\"",
          "kel_bot: ignoring \"x10\" after the number in --y \"0x10\""}},
        {{"--radius", "12.5"}, [](const Settings& s) { EXPECT_EQ(s.bot.walk.radius, 12.5f); }},
        {{"--chat", "/give torch", "--chat-at", "7", "--chat-lobby"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.actions.chatText, "/give torch");
             EXPECT_EQ(s.bot.actions.chatAtSeconds, 7);
             EXPECT_TRUE(s.bot.actions.chatToLobby);
         }},
        {{"--coop-ready-at", "3", "--coop-talk", "hello"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.story.coopReadyAtSeconds, 3);
             EXPECT_TRUE(s.bot.story.coopTalk);
             EXPECT_EQ(s.bot.story.coopTalkText, "hello");
         }},
        {{"--coop-talk"},
         [](const Settings& s) {
             // A text option that stands last takes the empty text instead of failing, yet it
             // still counts as given. That is also why "--name A --name" ends with an empty name,
             // whereas "--count" without a value is an error.
             EXPECT_TRUE(s.bot.story.coopTalk);
             EXPECT_EQ(s.bot.story.coopTalkText, "");
         }},
        {{"--identity-salt", "pepper", "--auth-delay", "250"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.identity.identitySalt, "pepper");
             EXPECT_EQ(s.bot.identity.authDelayMs, 250);
         }},
        {{"--seconds", "60", "--password", "pw"},
         [](const Settings& s) {
             EXPECT_EQ(s.runSeconds, 60);
             EXPECT_EQ(s.bot.handshake.password, "pw");
         }},
        {{"--sleep", "8.5", "--gate-every", "2.5", "--gate-trigger", "Door", "--gate-user", "Winch"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.actions.sleepHours, 8.5f);
             EXPECT_EQ(s.bot.actions.gateEverySeconds, 2.5f);
             EXPECT_EQ(s.bot.actions.gateTrigger, "Door");
             EXPECT_EQ(s.bot.actions.gateUser, "Winch");
         }},
        {{"--take", "--ready", "--start", "--start-min", "3", "--load-save", "a.sav", "--leave-at", "9", "--files"},
         [](const Settings& s) {
             EXPECT_TRUE(s.bot.groundItems.takeItems);
             EXPECT_TRUE(s.bot.lobby.ready);
             EXPECT_TRUE(s.bot.lobby.start);
             // --start alone must not ask for a saved game, and neither must --load-save, which is
             // a way of its own to load one.
             EXPECT_FALSE(s.bot.lobby.startLoad);
             EXPECT_EQ(s.bot.lobby.startMin, 3);
             EXPECT_EQ(s.bot.save.loadSavePath, "a.sav");
             EXPECT_EQ(s.bot.lobby.leaveAtSeconds, 9);
             EXPECT_TRUE(s.bot.webFiles.downloadFiles);
         }},
        {{"--start-load"},
         [](const Settings& s) {
             // --start-load implies --start, so it works without it.
             EXPECT_TRUE(s.bot.lobby.start);
             EXPECT_TRUE(s.bot.lobby.startLoad);
         }},
        {{"--query", "--port", "1234"},
         [](const Settings& s) {
             EXPECT_TRUE(s.queryMode);
             EXPECT_EQ(s.port, 1234);
         }},
        {{"--name", "A", "--name", "B"}, [](const Settings& s) { EXPECT_EQ(s.bot.baseName, "B"); }},
        {{"--name", "A", "--name"}, [](const Settings& s) { EXPECT_EQ(s.bot.baseName, ""); }},
        {{"--host", "--count", "4"},  // "--count" is the host; "4" is then an unknown argument
         [](const Settings& s) {
             // An option that needs a value takes the next argument unexamined, even one that is
             // itself an option's name.
             EXPECT_EQ(s.host, "--count");
             EXPECT_EQ(s.botCount, 1);
         },
         {"kel_bot: ignoring argument '4' (not an option)"}},
        // Unknown arguments change nothing, and each is named once, with the option meant when one is close.
        {{"--verbose", "yes", "--count", "3", "--COUNT", "9", "--count=8", "-x", "2"},
         [](const Settings& s) {
             // Names are case-sensitive, so "--COUNT 9" leaves the 3 in place. The words "yes",
             // "9" and "2" draw no warning of their own: a plain word right after an unknown
             // option is taken for its value.
             EXPECT_EQ(s.botCount, 3);
             EXPECT_EQ(s.bot.walk.originX, 0.0f);
         },
         {"kel_bot: ignoring unknown option '--verbose'", "kel_bot: ignoring unknown option '--COUNT'",
          "kel_bot: ignoring unknown option '--count=8' (write --count 8)",
          "kel_bot: ignoring unknown option '-x' (did you mean --x?)"}},
        {{"--cuont", "5", "--seconds", "2"},
         [](const Settings& s) {
             // An unknown option does not stop the parsing; --seconds after it still takes effect.
             EXPECT_EQ(s.botCount, 1);
             EXPECT_EQ(s.runSeconds, 2);
         },
         {"kel_bot: ignoring unknown option '--cuont' (did you mean --count?)"}},
        // A one-dash or cut-off name is read as the start of the options it begins.
        {{"-c", "3", "--thresh", "x", "--coop", "--sta", "--chat-l"},
         [](const Settings& s) { EXPECT_EQ(s.botCount, 1); },
         {"kel_bot: ignoring unknown option '-c' (did you mean --count or --chat?)",
          "kel_bot: ignoring unknown option '--thresh' (did you mean --threshold?)",
          "kel_bot: ignoring unknown option '--coop' (did you mean --coop-ready-at, --coop-talk, --coop-vote or one of "
          "6 more?)",
          "kel_bot: ignoring unknown option '--sta' (did you mean --start?)",
          "kel_bot: ignoring unknown option '--chat-l' (did you mean --chat-lobby?)"}},
        {{"--summary=yes", "stray", "--sumary", "--spawnrate", "4", "--seconds", "1", "60"},
         [](const Settings& s) {
             // "stray" is reported because the option before it already carries its value in
             // "=yes", while the 4 after --spawnrate passes as that option's value. The 60 comes
             // after --seconds has taken its 1, so it belongs to nothing and is reported.
             EXPECT_FALSE(s.reports.summary);
             EXPECT_EQ(s.spawnRate, 0.0f);
             EXPECT_EQ(s.runSeconds, 1);
         },
         {"kel_bot: ignoring unknown option '--summary=yes' (write --summary)",
          "kel_bot: ignoring argument 'stray' (not an option)",
          "kel_bot: ignoring unknown option '--sumary' (did you mean --summary?)",
          "kel_bot: ignoring unknown option '--spawnrate' (did you mean --spawn-rate?)",
          "kel_bot: ignoring argument '60' (not an option)"}},
        {{"--strict", "--count", "2"}, [](const Settings& s) { EXPECT_TRUE(s.strict); }},
        {{"--stall-ms", "400"}, [](const Settings& s) { EXPECT_EQ(s.reports.stallMs, 400u); }},
        {{}, [](const Settings& s) { EXPECT_EQ(s.reports.stallMs, 250u); }},
        {{"--stop-on-fail", "--threshold", "welcomed>=1"}, [](const Settings& s) { EXPECT_TRUE(s.stopOnFail); }},
        {{"--stages", "10/1m,0/30s"},
         [](const Settings& s) {
             // Has to be checked before the elements are indexed. A stage is written as
             // target/duration and stored in milliseconds: "10/1m" is 10 bots over 60000 ms.
             ASSERT_EQ(s.shape.stages.size(), 2u);
             EXPECT_EQ(s.shape.stages[0].target, 10);
             EXPECT_EQ(s.shape.stages[0].overMs, 60'000u);
             EXPECT_EQ(s.shape.stages[1].target, 0);
             EXPECT_EQ(s.shape.stages[1].overMs, 30'000u);
         }},
        {{"--arrival-rate", "2.5/s", "--seconds", "5"},
         [](const Settings& s) {
             // Guards the -> below, which needs arrivals to be present. The "/s" after the rate
             // may be left out, as the next row shows. Without --seconds this command line would
             // be refused.
             ASSERT_TRUE(s.shape.arrivals);
             EXPECT_EQ(s.shape.arrivals->perSecond, 2.5);
         }},
        {{"--session", "1m-2m", "--max-bots", "9", "--arrival-rate", "1", "--seconds", "5"},
         [](const Settings& s) {
             // --session and --max-bots stand before --arrival-rate here: the three are put
             // together whatever their order, and the rule that the first two need the third is
             // not applied while reading from left to right.
             ASSERT_TRUE(s.shape.arrivals);
             EXPECT_EQ(s.shape.arrivals->sessionMinMs, 60'000u);
             EXPECT_EQ(s.shape.arrivals->sessionMaxMs, 120'000u);
             EXPECT_EQ(s.shape.arrivals->max, 9u);
         }},
    };
    checkCases(cases);
}

// Shows what a repeated option does to the one before it. Lists are appended to and skip empty
// elements, and skill numbers are cut to one byte: 300 becomes 300 - 256 = 44 and -1 becomes 255.
// Structured options differ from each other in what they keep, so each has a row of its own.
TEST(CommandLine, ListsAndStructuredValues) {
    const std::vector<OptionCase> cases = {
        {{"--skills", "22,,23,"}, [](const Settings& s) { EXPECT_EQ(s.bot.actions.skills, (std::vector<uint8_t>{22, 23})); }},
        {{"--skills", "1", "--skills", "2"}, [](const Settings& s) { EXPECT_EQ(s.bot.actions.skills, (std::vector<uint8_t>{1, 2})); }},
        {{"--skills", "300,-1,7x"}, [](const Settings& s) { EXPECT_EQ(s.bot.actions.skills, (std::vector<uint8_t>{44, 255, 7})); },
         {"kel_bot: ignoring \"x\" after the number in --skills \"300,-1,7x\""}},
        {{"--skills", ","}, [](const Settings& s) { EXPECT_TRUE(s.bot.actions.skills.empty()); }},
        {{"--skills"}, [](const Settings& s) { EXPECT_TRUE(s.bot.actions.skills.empty()); }},
        {{"--gate", "3,2,1,0", "--gate", ",-5,,-2147483648"},
         [](const Settings& s) {
             // The second --gate adds to the first, giving six positions. The last is written as
             // -2147483647 - 1 because 2147483648 does not fit an int and would give the literal a
             // wider type.
             EXPECT_EQ(s.bot.actions.gatePositions, (std::vector<int32_t>{3, 2, 1, 0, -5, -2147483647 - 1}));
         }},
        {{"--drop", "ItMw_1H_Torch"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.groundItems.dropItem, "ItMw_1H_Torch");
             EXPECT_EQ(s.bot.groundItems.dropAmount, 1);
         }},
        {{"--drop", "Torch:3"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.groundItems.dropItem, "Torch");
             EXPECT_EQ(s.bot.groundItems.dropAmount, 3);
         }},
        {{"--drop", "Torch:3", "--drop", "Apple"},
         [](const Settings& s) {
             // The amount survives from the earlier --drop, since the second one names an item and
             // no amount.
             EXPECT_EQ(s.bot.groundItems.dropItem, "Apple");
             EXPECT_EQ(s.bot.groundItems.dropAmount, 3);
         }},
        {{"--drop", "Torch:5:x"},
         [](const Settings& s) {
             // The item ends at the first colon and the rest, "5:x", is read as a number with text
             // after it: 5 and a warning about ":x".
             EXPECT_EQ(s.bot.groundItems.dropItem, "Torch");
             EXPECT_EQ(s.bot.groundItems.dropAmount, 5);
         },
         {"kel_bot: ignoring \":x\" after the number in --drop \"Torch:5:x\""}},
        {{"--drop-link", "10"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.handshake.dropLinkAfterSeconds, 10);
             EXPECT_EQ(s.bot.handshake.dropLinkBackSeconds, 5);
         }},
        {{"--drop-link", "10:2"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.handshake.dropLinkAfterSeconds, 10);
             EXPECT_EQ(s.bot.handshake.dropLinkBackSeconds, 2);
         }},
        {{"--drop-link", "10:2", "--drop-link", "4"},
         [](const Settings& s) {
             // Unlike the amount of --drop, the second number is not inherited: without it the
             // pause goes back to 5, not to the 2 given before.
             EXPECT_EQ(s.bot.handshake.dropLinkAfterSeconds, 4);
             EXPECT_EQ(s.bot.handshake.dropLinkBackSeconds, 5);
         }},
        {{"--lobby", "join"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.lobby.lobbyAction, "join");
             // An id of 0 stands for a join without an id, which the help describes as taking the
             // first open lobby.
             EXPECT_EQ(s.bot.lobby.lobbyJoinId, 0u);
             EXPECT_EQ(s.bot.lobby.lobbyName, "");
         }},
        {{"--lobby", "join:7"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.lobby.lobbyAction, "join");
             EXPECT_EQ(s.bot.lobby.lobbyJoinId, 7u);
         }},
        {{"--lobby", "join:4294967295"}, [](const Settings& s) { EXPECT_EQ(s.bot.lobby.lobbyJoinId, 4294967295u); }},
        {{"--lobby", "create:Night"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.lobby.lobbyAction, "create");
             EXPECT_EQ(s.bot.lobby.lobbyName, "Night");
         }},
        {{"--lobby", "create:Night:Owls"}, [](const Settings& s) { EXPECT_EQ(s.bot.lobby.lobbyName, "Night:Owls"); }},
        {{"--lobby", "create:Night", "--lobby", "create"},
         [](const Settings& s) {
             // A later --lobby replaces the earlier one as a whole, so the name "Night" must not
             // linger behind a plain "create".
             EXPECT_EQ(s.bot.lobby.lobbyAction, "create");
             EXPECT_EQ(s.bot.lobby.lobbyName, "");
         }},
        {{"--lobby", "none"}, [](const Settings& s) { EXPECT_EQ(s.bot.lobby.lobbyAction, "none"); }},
        // Words as a shell splits them, without expansions: run as they are.
        {{"--replay-server", "'/opt/kel server/kel_server' --port 28970 --name \"a b\" $HOME"},
         [](const Settings& s) {
             // Quotes group words and are then removed, so the path with a blank stays one word.
             // $HOME is kept as typed: no shell runs here to expand it.
             EXPECT_EQ(s.replayServer,
                       (std::vector<std::string>{"/opt/kel server/kel_server", "--port", "28970", "--name", "a b", "$HOME"}));
         }},
        {{"--lobby"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.lobby.lobbyAction, "");
             EXPECT_EQ(s.bot.lobby.lobbyName, "");
         }},
    };
    checkCases(cases);
}

// One refused command line. A row fills either option and quoted, for an error about a value, or
// exact, for a rule that involves no single value.
struct ErrorCase {
    std::vector<std::string> args;
    std::string option;
    std::string quoted;  // the value as the message must quote it
    std::string exact = {};  // the whole message, for errors that are not about a value
};

// Covers numbers that are missing, malformed or outside the 32-bit range, and then the rules
// between the options that shape a run. "--port 99999999999" fails although 70000 is accepted with
// its high bits cut, because the range check comes before the cut.
TEST(CommandLine, NumberWithoutValidValueIsAnError) {
    // Where the bad number is a piece of a longer value, the message quotes the piece and then the
    // whole: "x" in "22,x". Some rows depend on sums or presence. Two stages of 2000000000 s each
    // pass alone but together make 4000000000 s, over the limit of 2147483647. "--count 1" with
    // --arrival-rate is refused although 1 is the default, so what counts is that the option was
    // given.
    const std::vector<ErrorCase> cases = {
        {{"--count"}, "--count", "\"\""},
        {{"--count", "abc"}, "--count", "\"abc\""},
        {{"--count", "+-4"}, "--count", "\"+-4\""},
        {{"--count", "2147483648"}, "--count", "\"2147483648\""},
        {{"--count", "-2147483649"}, "--count", "\"-2147483649\""},
        {{"--seconds", "99999999999999999999999"}, "--seconds", "\"99999999999999999999999\""},
        {{"--port", "99999999999"}, "--port", "\"99999999999\""},
        {{"--port"}, "--port", "\"\""},
        {{"--radius", "1e39"}, "--radius", "\"1e39\""},
        {{"--x", "inf"}, "--x", "\"inf\""},
        {{"--sleep", "-"}, "--sleep", "\"-\""},
        {{"--lobby", "join:-1"}, "--lobby", "\"-1\""},
        {{"--lobby", "join:4294967296"}, "--lobby", "\"4294967296\""},
        {{"--lobby", "join:first"}, "--lobby", "\"first\""},
        {{"--skills", "22,x"}, "--skills", "\"x\" in \"22,x\""},
        {{"--gate", "1,2147483648"}, "--gate", "\"2147483648\""},
        {{"--drop", "Torch:lots"}, "--drop", "\"lots\""},
        {{"--drop-link", "soon:2"}, "--drop-link", "\"soon\""},
        {{"--drop-link", "10:"}, "--drop-link", "\"\" in \"10:\""},
        {{"--drop-link"}, "--drop-link", "\"\""},
        {{"--coop-sync", "later"}, "--coop-sync", "\"later\""},
        {{"--coop-vote", "x:k:v@1"}, "--coop-vote", "\"x\""},
        {{"--coop-vote", "1:k:v@"}, "--coop-vote", "\"\" in \"1:k:v@\""},
        {{"--coop-event", "3:bridge@later"}, "--coop-event", "\"later\""},
        {{"--coop-npc", "Guard:near@5"}, "--coop-npc", "\"near\""},
        {{"--coop-npc", "Guard:1e40@5"}, "--coop-npc", "\"1e40\""},
        {{"--coop-saved", "a.sav@x"}, "--coop-saved", "\"x\""},
        {{"--coop-conv", "menu:two:Yes@5"}, "--coop-conv", "\"two\""},
        {{"--coop-op", "x:A@5"}, "--coop-op", "\"x\""},
        {{"--coop-op", "@5"}, "--coop-op", "\"\" in \"@5\""},
        {{"--count", "x", "--port", "y"}, "--count", "\"x\""},  // the first bad number is reported
        // With --strict, wherever it stands, the first unknown argument is the error.
        {{"--cuont", "5", "--strict"}, "", "", "kel_bot: --strict: unknown option '--cuont' (did you mean --count?)"},
        {{"--strict", "--count", "2", "3"}, "", "", "kel_bot: --strict: argument '3' (not an option)"},
        {{"--strict", "--count", "x", "--bogus"}, "--count", "\"x\""},  // a bad number comes first
        {{"--stages", "1000/2m,x"}, "--stages", "\"1000/2m,x\""},
        {{"--stages", "10/1m", "--stages"}, "--stages", "\"\""},
        {{"--arrival-rate", "0", "--seconds", "5"}, "--arrival-rate", "\"0\""},
        {{"--arrival-rate", "2000000"}, "--arrival-rate", "\"2000000\""},
        {{"--session", "0s", "--arrival-rate", "1"}, "--session", "\"0s\""},
        {{"--session", "8m-3m"}, "--session", "\"8m-3m\""},
        {{"--max-bots", "0"}, "--max-bots", "\"0\""},
        {{"--plan"}, "--plan", "\"\""},
        {{"--plan", "/nonexistent/plan.toml"}, "--plan", "\"/nonexistent/plan.toml\" (No such file or directory)"},
        // The rules between the shape options.
        {{"--stages", "10/1m", "--arrival-rate", "3"}, "", "",
         "kel_bot: --stages and --arrival-rate together: a run has either stages (a number of bots) or arrivals (a "
         "rate), not both"},
        {{"--session", "1m"}, "", "", "kel_bot: --session needs --arrival-rate: it shapes the arrivals of an open model"},
        {{"--max-bots", "3", "--seconds", "9"}, "", "",
         "kel_bot: --max-bots needs --arrival-rate: it shapes the arrivals of an open model"},
        {{"--arrival-rate", "3"}, "", "", "kel_bot: --arrival-rate needs the run's length: --seconds, or seconds in the plan"},
        {{"--arrival-rate", "3", "--seconds", "0"}, "", "",
         "kel_bot: --arrival-rate needs the run's length: --seconds, or seconds in the plan"},
        {{"--stop-on-fail", "--stages", "1/1m"}, "", "", "kel_bot: --stop-on-fail needs a --threshold to judge the run by"},
        {{"--stages", "10/1m", "--count", "3"}, "", "", "kel_bot: --count with --stages: the shape says how many bots run"},
        {{"--count", "1", "--arrival-rate", "3", "--seconds", "9"}, "", "",
         "kel_bot: --count with --arrival-rate: the shape says how many bots run"},
        {{"--arrival-rate", "3", "--seconds", "5", "--spawn-rate", "2"}, "", "",
         "kel_bot: --spawn-rate with --arrival-rate: the shape says when bots start"},
        {{"--stages", "10/0s,0/0ms"}, "", "", "kel_bot: --stages last no time at all: give a stage a duration"},
        {{"--stages", "1/2000000000s", "--stages", "1/2000000000s"}, "", "",
         "kel_bot: --stages last longer than 2147483647 s"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const ParseResult r = parse(c.args);
        // Stops here if the parse went through, as there would be no message to examine.
        ASSERT_EQ(r.kind, ParseResult::Kind::Error);
        if (!c.exact.empty()) {
            EXPECT_EQ(r.error, c.exact);
            continue;
        }
        // A result of 0 from rfind with position 0 means that the message starts with this text,
        // so the option at fault is named first.
        EXPECT_EQ(r.error.rfind("kel_bot: " + c.option + " needs ", 0), 0u) << r.error;
        // "got " directly before the opening quote pins which text is quoted first: the bad piece,
        // not the whole value around it.
        EXPECT_NE(r.error.find("got " + c.quoted), std::string::npos) << r.error;
        // The message must stay on one line, whatever the value was.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// An entry is KIND:KEY:VALUE@SECONDS. The kind ends at the first colon, the key at the second, and
// the seconds follow the last '@'. "4:k@x:v:w@y@-9" therefore gives 4, "k@x", "v:w@y" and -9.
// Entries without that shape, such as "1:kv@3" or "1:k:v", are dropped and the run still starts;
// four of the eight given remain.
TEST(CommandLine, CoopVoteEntries) {
    const Settings s = parseOk({"--coop-vote", "2:route_$K:left@30", "--coop-vote", "1:ready:-@0",
                                "--coop-vote", "1:a@5:b", "--coop-vote", "300:k:v@1", "--coop-vote",
                                "4:k@x:v:w@y@-9", "--coop-vote", "1:kv@3", "--coop-vote", "1:k:v",
                                "--coop-vote"});
    struct Expected {
        uint8_t kind;
        std::string key, value;
        int32_t seconds;
    };
    // In the order given. The kind is cut to one byte, so 300 arrives as 44, and "$K" stays in the
    // key as typed: the parser does not replace the marker.
    const std::vector<Expected> expected = {
        {2, "route_$K", "left", 30},
        {1, "ready", "-", 0},
        {44, "k", "v", 1},
        {4, "k@x", "v:w@y", -9},
    };
    // The loop indexes both lists by the same i, so a difference in length has to end the test
    // first.
    ASSERT_EQ(s.bot.story.coopVotes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.bot.story.coopVotes[i].kind, expected[i].kind);
        EXPECT_EQ(s.bot.story.coopVotes[i].key, expected[i].key);
        EXPECT_EQ(s.bot.story.coopVotes[i].value, expected[i].value);
        EXPECT_EQ(s.bot.story.coopVotes[i].seconds, expected[i].seconds);
    }
    // "::@2" has both colons and the '@', but an empty KIND is no number.
    EXPECT_EQ(parse({"--coop-vote", "::@2"}).kind, ParseResult::Kind::Error);
}

// Three options append to one list, in the order they stand on the command line and not sorted by
// their seconds: -5, 10, 20, 7, 3. Keeping a separate list for each option would lose that order.
TEST(CommandLine, CoopEventNpcAndSyncShareOneOrderedList) {
    // As with votes, the time follows the last '@', so "260:a@b@7" is kind 260 - 256 = 4 with the
    // name "a@b". "3@5:x" and "Guard@3:5" hold both separators but in the wrong order, and are
    // dropped together with the entries that lack one.
    const Settings s = parseOk({"--coop-event", "3:bridge_down@-5", "--coop-sync", "10", "--coop-npc",
                                "Guard:250 dead@20", "--coop-event", "260:a@b@7", "--coop-npc", "Diego:-12.5@3",
                                "--coop-event", "3@5:x", "--coop-event", "3:x", "--coop-npc", "Guard@3:5",
                                "--coop-npc", "Guard:250", "--coop-event"});
    using Type = CoopEventEntry::Type;
    struct Expected {
        Type type;
        uint8_t kind;
        std::string name;
        float distance;
        bool dead;
        int32_t seconds;
    };
    // Fields that an entry's type does not use stay at their defaults, so a Sync entry carries
    // nothing but its seconds.
    const std::vector<Expected> expected = {
        {Type::Event, 3, "bridge_down", 0.0f, false, -5},
        {Type::Sync, 0, "", 0.0f, false, 10},
        {Type::Npc, 0, "Guard", 250.0f, true, 20},
        {Type::Event, 4, "a@b", 0.0f, false, 7},
        {Type::Npc, 0, "Diego", -12.5f, false, 3},
    };
    ASSERT_EQ(s.bot.story.coopEvents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.bot.story.coopEvents[i].type, expected[i].type);
        EXPECT_EQ(s.bot.story.coopEvents[i].kind, expected[i].kind);
        EXPECT_EQ(s.bot.story.coopEvents[i].name, expected[i].name);
        EXPECT_EQ(s.bot.story.coopEvents[i].distance, expected[i].distance);
        EXPECT_EQ(s.bot.story.coopEvents[i].dead, expected[i].dead);
        EXPECT_EQ(s.bot.story.coopEvents[i].seconds, expected[i].seconds);
    }
    // The word "dead" is looked for anywhere in the text after the colon, so "1undead" sets the
    // flag too. at(0) throws if the entry was dropped, where [0] would read past the end.
    EXPECT_TRUE(parseOk({"--coop-npc", "Guard:1undead@1"}).bot.story.coopEvents.at(0).dead);
}

TEST(CommandLine, CoopSavedCutsAtTheLastAt) {
    const std::vector<OptionCase> cases = {
        {{"--coop-saved", "saves/a@b.sav@15"},
         [](const Settings& s) {
             EXPECT_EQ(s.bot.story.coopSavedFile, "saves/a@b.sav");
             EXPECT_EQ(s.bot.story.coopSavedAtSeconds, 15);
         }},
        {{"--coop-saved", "no_at.sav"},
         [](const Settings& s) {
             // Without an '@' the whole option is passed over and the defaults stay, so no file is
             // recorded without a time.
             EXPECT_EQ(s.bot.story.coopSavedFile, "");
             EXPECT_EQ(s.bot.story.coopSavedAtSeconds, -1);
         }},
        {{"--coop-saved", "a.sav@5", "--coop-saved", "b.sav@-1", "--coop-saved", "c.sav"},
         [](const Settings& s) {
             // The second option replaces the first, even with -1 as its time, and the third has
             // no '@' and so changes nothing.
             EXPECT_EQ(s.bot.story.coopSavedFile, "b.sav");
             EXPECT_EQ(s.bot.story.coopSavedAtSeconds, -1);
         }},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(joined(c.args));
        // Goes through parseOk and not checkCases, so warnings are not compared for these rows.
        c.check(parseOk(c.args));
    }
}

// Conversation steps and story operations share one list, in the order given. What stands between
// the colons depends on the first word: a menu step has an index, a text and perhaps "sub", while
// a start step has a target.
TEST(CommandLine, CoopConversationAndOperationSteps) {
    // "menu:2@12" has no text after the index, so the index is not taken either and stays 0. In
    // "menu:-1:No:other:x@1" the tail is not "sub" and the flag stays off. "acting:T9@8" keeps no
    // target, and "start:T3:extra@4" keeps T3 alone. Entries without '@' are dropped, which leaves
    // 11.
    const Settings s = parseOk({"--coop-conv", "menu:2:Yes:sub@12", "--coop-conv", "menu:2@12", "--coop-conv",
                                "menu:-1:No:other:x@1", "--coop-conv", "start:T3:extra@4", "--coop-conv", "start@4",
                                "--coop-conv", "op@5", "--coop-conv", "acting:T9@8", "--coop-conv", "@3",
                                "--coop-conv", "menu:1:a:b", "--coop-op", "7:Chapter2@60", "--coop-op",
                                "263:a:b:c@1", "--coop-op", "7:x@y@2", "--coop-op", "7", "--coop-conv"});
    struct Expected {
        std::string kind, target, choiceText;
        int32_t choiceIndex;
        bool sub;
        uint8_t opCode;
        std::string opArgA, opArgB;
        int32_t seconds;
    };
    // A conversation step "op@5" gets the same kind as the entries from --coop-op, with code 0 and
    // no texts. For the latter the code is cut to one byte, 263 - 256 = 7, and a third text is
    // ignored: "a:b:c" leaves a and b. An empty kind, from "@3", is accepted.
    const std::vector<Expected> expected = {
        {"menu", "", "Yes", 2, true, 0, "", "", 12},
        {"menu", "", "", 0, false, 0, "", "", 12},
        {"menu", "", "No", -1, false, 0, "", "", 1},
        {"start", "T3", "", 0, false, 0, "", "", 4},
        {"start", "", "", 0, false, 0, "", "", 4},
        {"op", "", "", 0, false, 0, "", "", 5},
        {"acting", "", "", 0, false, 0, "", "", 8},
        {"", "", "", 0, false, 0, "", "", 3},
        {"op", "", "", 0, false, 7, "Chapter2", "", 60},
        {"op", "", "", 0, false, 7, "a", "b", 1},
        {"op", "", "", 0, false, 7, "x@y", "", 2},
    };
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(s.bot.story.coopSteps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const CoopStepEntry& e = s.bot.story.coopSteps[i];
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.target, expected[i].target);
        EXPECT_EQ(e.choiceText, expected[i].choiceText);
        EXPECT_EQ(e.choiceIndex, expected[i].choiceIndex);
        EXPECT_EQ(e.sub, expected[i].sub);
        EXPECT_EQ(e.opCode, expected[i].opCode);
        EXPECT_EQ(e.opArgA, expected[i].opArgA);
        EXPECT_EQ(e.opArgB, expected[i].opArgB);
        EXPECT_EQ(e.seconds, expected[i].seconds);
    }
}

// The banner shows the settings after parsing, not the arguments: port 70000 appears as 4464, and
// a negative run length reads like no limit.
TEST(CommandLine, BannerShowsCountAddressAndRunLength) {
    // For stages the count is the highest target and the length their sum: 30 + 60 + 10 = 100 s
    // with 25 bots, although the last stage goes down to 0. For arrivals the count is worked out
    // from rate and session: 0.5 a second for 10 s is 5, and the banner shows one more, 6.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "kel_bot 0.1.87-alpha: 1 bot(s) -> 127.0.0.1:28970, until Ctrl+C / closing the window (--help = options)\n"},
        {{"--seconds", "-5"},
         "kel_bot 0.1.87-alpha: 1 bot(s) -> 127.0.0.1:28970, until Ctrl+C / closing the window (--help = options)\n"},
        {{"--count", "3", "--seconds", "30", "--host", "game.example", "--port", "70000"},
         "kel_bot 0.1.87-alpha: 3 bot(s) -> game.example:4464, 30 s (--help = options)\n"},
        {{"--seconds", "60"}, "kel_bot 0.1.87-alpha: 1 bot(s) -> 127.0.0.1:28970, 60 s (--help = options)\n"},
        // A shaped run shows the most bots it holds at once, and its length.
        {{"--stages", "10/30s,25/1m,0/10s"},
         "kel_bot 0.1.87-alpha: 25 bot(s) -> 127.0.0.1:28970, 100 s (--help = options)\n"},
        {{"--arrival-rate", "0.5", "--session", "10s", "--seconds", "60"},
         "kel_bot 0.1.87-alpha: 6 bot(s) -> 127.0.0.1:28970, 60 s (--help = options)\n"},
    };
    for (const auto& [args, banner] : cases) {
        SCOPED_TRACE(joined(args));
        EXPECT_EQ(bannerText(parseOk(args)), banner);
    }
}

}  // namespace
}  // namespace kel
