// Run plans and the command line's shapes, read into the run's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "app/command_line.h"
#include "app/shape_text.h"
#include "app/shell_words.h"
#include "fleet/fleet.h"
#include "tests/support.h"

namespace kel {
namespace {

ParseResult parseArgs(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"kel_bot"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(ShapeText, DurationsRangesRatesSharesAndStages) {
    std::string why;
    const std::vector<std::pair<std::string, std::optional<uint64_t>>> durations = {
        {"500ms", 500},      {"90s", 90'000},   {"2m", 120'000}, {"1h", 3'600'000}, {"1m30s", 90'000},
        {"1h2m3s4ms", 3'723'004}, {"1.5m", 90'000}, {"0s", 0},   {"2147483647s", 2'147'483'647'000},
        {"2147483648s", std::nullopt}, {"90", std::nullopt}, {"", std::nullopt}, {"1d", std::nullopt},
        {"-1s", std::nullopt}, {"1 s", std::nullopt}, {"s", std::nullopt},  {"1.s", std::nullopt},
        {"1m30", std::nullopt},
    };
    for (const auto& [text, ms] : durations) {
        EXPECT_EQ(parseDuration(text, why), ms) << text;
    }
    const std::optional<DurationRange> range = parseDurationRange("3m-8m", why);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->minMs, 180'000u);
    EXPECT_EQ(range->maxMs, 480'000u);
    const std::optional<DurationRange> one = parseDurationRange("5s", why);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->minMs, 5000u);
    EXPECT_EQ(one->maxMs, 5000u);
    for (const char* bad : {"8m-3m", "3m-", "-3m", "3m-8m-9m", "3m to 8m"}) {
        EXPECT_FALSE(parseDurationRange(bad, why)) << bad;
    }
    EXPECT_EQ(why, "\"3m to 8m\" is not a duration such as 500ms, 90s, 2m, 1h or 1m30s");

    EXPECT_EQ(parseRate("20/s", why), 20.0);
    EXPECT_EQ(parseRate("600/m", why), 10.0);
    EXPECT_EQ(parseRate("36/h", why), 0.01);
    EXPECT_EQ(parseRate("0/s", why), 0.0);
    for (const char* bad : {"20", "20/d", "/s", "-1/s", "1000001/s", "20 /s"}) EXPECT_FALSE(parseRate(bad, why)) << bad;

    EXPECT_EQ(parseShare("50%", why), 0.5);
    EXPECT_EQ(parseShare("100%", why), 1.0);
    EXPECT_EQ(parseShare("12.5%", why), 0.125);
    for (const char* bad : {"0%", "101%", "50", "%", "0.5"}) EXPECT_FALSE(parseShare(bad, why)) << bad;

    const std::optional<std::vector<Stage>> stages = parseStageList("1000/2m,1000/10m,0/1m", why);
    ASSERT_TRUE(stages);
    ASSERT_EQ(stages->size(), 3u);
    EXPECT_EQ((*stages)[0].target, 1000);
    EXPECT_EQ((*stages)[0].overMs, 120'000u);
    EXPECT_EQ((*stages)[1].overMs, 600'000u);
    EXPECT_EQ((*stages)[2].target, 0);
    for (const char* bad : {"", "1000", "1000/", "/2m", "-1/2m", "10/2m,", "x/2m", "2147483648/1s", "1/2000000000s,1/2000000000s"}) {
        EXPECT_FALSE(parseStageList(bad, why)) << bad;
    }
    for (uint64_t ms : {0ull, 500ull, 90'000ull, 3'723'004ull, 780'000ull}) {
        EXPECT_EQ(parseDuration(durationText(ms), why), ms) << durationText(ms);
    }
}

TEST(ShellWords, SplitAsAShellWould) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"--chat hello --chat-at 5", {"--chat", "hello", "--chat-at", "5"}},
        {"  \t--take\n ", {"--take"}},
        {"", {}},
        {"--chat 'good day'", {"--chat", "good day"}},
        {"--chat \"good day\"", {"--chat", "good day"}},
        {"--chat good\\ day", {"--chat", "good day"}},
        {"--chat 'it'\\''s'", {"--chat", "it's"}},
        {"--chat \"say \\\"hi\\\" \\\\ \\$HOME \\n\"", {"--chat", "say \"hi\" \\ $HOME \\n"}},
        {"--chat 'a \\ \"b\"'", {"--chat", "a \\ \"b\""}},
        {"--chat '' --take", {"--chat", "", "--take"}},
        {"--chat \"\"", {"--chat", ""}},
        {"a\"b c\"d", {"ab cd"}},
        {"--lobby\\\n join", {"--lobby", "join"}},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<std::vector<std::string>> words = splitShellWords(c.text, why);
        ASSERT_TRUE(words) << c.text << ": " << why;
        EXPECT_EQ(*words, c.words) << c.text;
    }
    for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
             {"--chat 'open", "a single quote that is not closed"},
             {"--chat \"open", "a double quote that is not closed"},
             {"--chat \"open\\\"", "a double quote that is not closed"},
             {"--take \\", "a backslash at the end"}}) {
        std::string why;
        EXPECT_FALSE(splitShellWords(text, why)) << text;
        EXPECT_EQ(why, reason) << text;
    }
}

// A sample value each option takes; "1" for the rest.
std::vector<std::string> sampleValue(const std::string& option) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> samples = {
        {"--coop-vote", {"1:k:v@1"}}, {"--coop-event", {"1:n@1"}},   {"--coop-npc", {"n:1@1"}},
        {"--coop-saved", {"f@1"}},    {"--coop-conv", {"start:x@1"}}, {"--coop-op", {"1@1"}},
        {"--start-min", {"2"}},       {"--threshold", {"welcomed>=1"}}, {"--merge", {"out", "in"}},
        {"--shard", {"1/2"}},         {"--stages", {"1/1s"}},        {"--session", {"1s"}},
        {"--net", {"4g"}},            {"--net-mix", {"4g:50"}},      {"--io", {"plain"}},
        {"--compare", {"a.json", "b.json"}}, {"--web", {"127.0.0.1:8089"}}, {"--web-token", {"0123456789abcdef"}},
        {"--plan", {}},  // given below, with a plan file
        // Those that take no value.
        {"--chat-lobby", {}}, {"--take", {}}, {"--ready", {}}, {"--start", {}}, {"--start-load", {}},
        {"--query", {}}, {"--files", {}}, {"--summary", {}}, {"--strict", {}}, {"--stop-on-fail", {}},
    };
    for (const auto& [name, value] : samples) {
        if (name == option) return value;
    }
    return {"1"};
}

// The column that lets a persona take an option: an option shapes one bot
// exactly when it writes into the bot's settings.
TEST(PlanPersonas, AnOptionShapesOneBotExactlyWhenItWritesTheBotsSettings) {
    const test::TempFile plan("count = 2\n");
    for (const std::string& option : optionNames()) {
        if (option == "--help" || option == "-h" || option == "/?" || option == "--version") continue;
        SCOPED_TRACE(option);
        std::vector<std::string> args = {option};
        for (const std::string& v : sampleValue(option)) args.push_back(v);
        if (option == "--plan") args.push_back(plan.path());
        if (option == "--session" || option == "--max-bots") args.insert(args.end(), {"--arrival-rate", "1"});
        if (option == "--arrival-rate" || option == "--session" || option == "--max-bots") {
            args.insert(args.end(), {"--seconds", "5"});
        }
        if (option == "--stop-on-fail") args.insert(args.end(), {"--threshold", "welcomed>=1"});
        if (option == "--coordinate") args.insert(args.end(), {"--expect", "2"});
        if (option == "--expect") args.insert(args.end(), {"--coordinate", "127.0.0.1:1"});
        if (option == "--keep-going") args.insert(args.end(), {"--workers", "2"});
        const ParseResult r = parseArgs(args);
        ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
        EXPECT_EQ(!(r.settings.bot == BotSettings{}), shapesOneBot(option));
    }
}

// docs/load-shapes.md lists the options a persona may take: those of one bot but --name.
TEST(PlanPersonas, TheDocsListTheOptionsOfOneBot) {
    std::ifstream in(std::string(KEL_SOURCE_DIR) + "/docs/load-shapes.md");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const size_t start = page.find("### The options of one bot");
    ASSERT_NE(start, std::string::npos);
    const std::string section = page.substr(start, page.find("\n## ", start) - start);
    std::vector<std::string> listed;
    static const std::regex kOption("`(--[a-z-]+)`");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), kOption); it != std::sregex_iterator(); ++it) {
        listed.push_back((*it)[1]);
    }
    std::vector<std::string> ofOneBot;
    for (const std::string& name : optionNames()) {
        if (shapesOneBot(name) && name != "--name") ofOneBot.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    std::sort(ofOneBot.begin(), ofOneBot.end());
    EXPECT_EQ(listed, ofOneBot);
}

// Runs one case: the plan written to a file and given with --plan (none when
// empty), then the arguments.
ParseResult withPlan(const std::string& plan, std::vector<std::string> args, std::string* path = nullptr) {
    std::optional<test::TempFile> file;
    if (!plan.empty()) {
        file.emplace(plan);
        args.insert(args.begin(), {"--plan", file->path()});
        if (path) *path = file->path();
    }
    return parseArgs(args);
}

const std::string kIssuePlan = R"(seconds = 900

[[persona]]
name = "Walker"
weight = 85

[[persona]]
name = "Chatter"
weight = 15
options = "--chat hello --chat-at 5 --skills 22,23"

[[persona]]
  name = "Party"
  count = 4
  options = "--lobby join --ready --coop-ready-at 1"

[[stage]]
target = 1000
over = "2m"
[[stage]]
target = 1000
over = "10m"
[[stage]]
target = 0
over = "1m"

[[event]]
at = "5m"
drop_link = "50%"
back_after = "0s-5s"
)";

TEST(Plan, TheIssuesExampleGivesItsPersonasStagesAndEvent) {
    std::string path;
    const ParseResult r = withPlan(kIssuePlan, {"--radius", "50", "--chat", "bye"}, &path);
    ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
    const Settings& s = r.settings;
    ASSERT_EQ(s.personas.size(), 3u);
    const Persona& walker = s.personas[0];
    EXPECT_EQ(walker.name, "Walker");
    EXPECT_EQ(walker.weight, 85);
    EXPECT_FALSE(walker.count);
    EXPECT_EQ(walker.bot.baseName, "Walker");
    EXPECT_EQ(walker.bot.walk.radius, 50.0f);  // the command line's options are every persona's defaults
    EXPECT_EQ(walker.bot.actions.chatText, "bye");
    EXPECT_EQ(walker.where.text(), path + ":3:1");
    const Persona& chatter = s.personas[1];
    EXPECT_EQ(chatter.weight, 15);
    EXPECT_EQ(chatter.bot.actions.chatText, "hello");
    EXPECT_EQ(chatter.bot.actions.chatAtSeconds, 5);
    EXPECT_EQ(chatter.bot.actions.skills, (std::vector<uint8_t>{22, 23}));
    EXPECT_EQ(chatter.bot.walk.radius, 50.0f);
    const Persona& party = s.personas[2];
    EXPECT_EQ(party.count, 4);
    EXPECT_EQ(party.bot.lobby.lobbyAction, "join");
    EXPECT_TRUE(party.bot.lobby.ready);
    EXPECT_EQ(party.bot.story.coopReadyAtSeconds, 1);
    EXPECT_FALSE(walker.bot.lobby.ready);
    EXPECT_EQ(party.where.text(), path + ":12:1");

    ASSERT_EQ(s.shape.stages.size(), 3u);
    EXPECT_EQ(s.shape.stages[0].target, 1000);
    EXPECT_EQ(s.shape.stages[0].overMs, 120'000u);
    EXPECT_EQ(s.shape.stages[1].overMs, 600'000u);
    EXPECT_EQ(s.shape.stages[2].target, 0);
    EXPECT_EQ(s.shape.stages[2].overMs, 60'000u);
    EXPECT_FALSE(s.shape.arrivals);
    ASSERT_EQ(s.shape.events.size(), 1u);
    const ShapeEvent& drop = s.shape.events[0];
    EXPECT_EQ(drop.kind, ShapeEvent::Kind::DropLink);
    EXPECT_EQ(drop.atMs, 300'000u);
    EXPECT_EQ(drop.share, 0.5);
    EXPECT_EQ(drop.count, 0);
    EXPECT_EQ(drop.persona, "");
    EXPECT_EQ(drop.backMinMs, 0u);
    EXPECT_EQ(drop.backMaxMs, 5000u);
    EXPECT_EQ(drop.where.text(), path + ":27:1");
    // The stages end at 13 minutes, before the plan's 900 s.
    EXPECT_EQ(s.shape.endMs, 780'000u);
    EXPECT_EQ(s.runSeconds, 780);
    EXPECT_EQ(s.botCount, 1004);
    EXPECT_EQ(s.planPath, path);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(bannerText(s), "kel_bot 0.1.87-alpha: 1004 bot(s) -> 127.0.0.1:28970, 780 s (--help = options)\n");
}

struct GoodCase {
    std::string plan;  // none when empty
    std::vector<std::string> args;
    std::function<void(const Settings&)> check;
    std::vector<std::string> warnings = {};
};

TEST(Plan, GoodPlansAndCommandLinesGiveTheirShapes) {
    const std::vector<GoodCase> cases = {
        // Without a plan or a shape: one persona of the command line, as always.
        {"", {"--name", "Owl", "--count", "3", "--chat", "hi", "--seconds", "30"},
         [](const Settings& s) {
             ASSERT_EQ(s.personas.size(), 1u);
             EXPECT_EQ(s.personas[0].name, "Owl");
             EXPECT_EQ(s.personas[0].weight, 1);
             EXPECT_FALSE(s.personas[0].count);
             EXPECT_TRUE(s.personas[0].bot == s.bot);
             EXPECT_TRUE(s.personas[0].where.empty());
             EXPECT_FALSE(s.shape.shaped());
             EXPECT_TRUE(s.shape.events.empty());
             EXPECT_EQ(s.shape.steadyBots, 3);
             EXPECT_EQ(s.shape.endMs, 30'000u);
             EXPECT_EQ(s.botCount, 3);
             EXPECT_EQ(s.runSeconds, 30);
             EXPECT_FALSE(s.stopOnFail);
         }},
        {"", {"--stages", "10/30s,0/10s", "--stop-on-fail", "--threshold", "welcomed>=99%"},
         [](const Settings& s) {
             ASSERT_EQ(s.shape.stages.size(), 2u);
             EXPECT_EQ(s.shape.stages[0].target, 10);
             EXPECT_EQ(s.shape.stages[1].overMs, 10'000u);
             EXPECT_EQ(s.shape.endMs, 40'000u);
             EXPECT_EQ(s.runSeconds, 40);
             EXPECT_EQ(s.botCount, 10);
             EXPECT_EQ(s.shape.steadyBots, 0);
             EXPECT_TRUE(s.stopOnFail);
             EXPECT_EQ(s.personas.at(0).name, "Bot");
         }},
        // --seconds ends a staged run sooner, never later; repeated --stages add up.
        {"", {"--stages", "10/30s", "--stages", "20/1500ms", "--seconds", "20"},
         [](const Settings& s) {
             EXPECT_EQ(s.shape.stages.size(), 2u);
             EXPECT_EQ(s.shape.endMs, 20'000u);
             EXPECT_EQ(s.runSeconds, 20);
             EXPECT_EQ(s.botCount, 20);
         }},
        {"", {"--stages", "5/1500ms", "--seconds", "60"},
         [](const Settings& s) {
             EXPECT_EQ(s.shape.endMs, 1500u);
             EXPECT_EQ(s.runSeconds, 2);
         }},
        {"", {"--arrival-rate", "2", "--session", "1s-3s", "--max-bots", "5", "--seconds", "10"},
         [](const Settings& s) {
             ASSERT_TRUE(s.shape.arrivals);
             EXPECT_EQ(s.shape.arrivals->perSecond, 2.0);
             EXPECT_TRUE(s.shape.arrivals->stages.empty());
             EXPECT_EQ(s.shape.arrivals->sessionMinMs, 1000u);
             EXPECT_EQ(s.shape.arrivals->sessionMaxMs, 3000u);
             EXPECT_EQ(s.shape.arrivals->max, 5u);
             EXPECT_EQ(s.shape.endMs, 10'000u);
             EXPECT_EQ(s.botCount, 5);
         }},
        // The most bots at once: 2 a second in 3 s sessions are 7 at most; all 20 of 10 s stay without sessions.
        {"", {"--arrival-rate", "2", "--session", "3s", "--seconds", "10"},
         [](const Settings& s) { EXPECT_EQ(s.botCount, 7); }},
        {"", {"--arrival-rate", "2", "--seconds", "10"},
         [](const Settings& s) {
             EXPECT_EQ(s.botCount, 20);
             EXPECT_EQ(s.shape.arrivals->sessionMaxMs, 0u);
             EXPECT_FALSE(s.shape.arrivals->max);
         }},
        {"seconds = 900\n[arrivals]\nrate = \"20/s\"\nsession = \"3m-8m\"\nmax = 4000\n"
         "[[arrival_stage]]\nrate = \"40/s\"\nover = \"1m\"\n[[arrival_stage]]\nrate = \"0/s\"\nover = \"30s\"\n",
         {},
         [](const Settings& s) {
             ASSERT_TRUE(s.shape.arrivals);
             const Arrivals& a = *s.shape.arrivals;
             EXPECT_EQ(a.perSecond, 20.0);
             ASSERT_EQ(a.stages.size(), 2u);
             EXPECT_EQ(a.stages[0].perSecond, 40.0);
             EXPECT_EQ(a.stages[0].overMs, 60'000u);
             EXPECT_EQ(a.stages[1].perSecond, 0.0);
             EXPECT_EQ(a.sessionMinMs, 180'000u);
             EXPECT_EQ(a.sessionMaxMs, 480'000u);
             EXPECT_EQ(a.max, 4000u);
             EXPECT_EQ(s.runSeconds, 900);
             EXPECT_EQ(s.shape.endMs, 900'000u);
             // 30 a second on average for 60 s, then 20 for 30 s, then none: 2,400 arrive in all.
             EXPECT_EQ(s.botCount, 2400);
         }},
        // A plan without a shape: --count (or the plan's count) is what the weights share; counted personas come on top.
        {"count = 8\n[[persona]]\nname = \"A\"\n[[persona]]\nname = \"B\"\nweight = 3\n[[persona]]\nname = \"C\"\ncount = 2\n",
         {"--count", "10"},
         [](const Settings& s) {
             ASSERT_EQ(s.personas.size(), 3u);
             EXPECT_EQ(s.personas[0].weight, 1);  // a persona without weight or count weighs 1
             EXPECT_EQ(s.personas[1].weight, 3);
             EXPECT_EQ(s.personas[2].count, 2);
             EXPECT_EQ(s.personas[2].weight, 0);
             EXPECT_EQ(s.shape.steadyBots, 10);
             EXPECT_EQ(s.botCount, 12);
         }},
        {"count = 8\n[[persona]]\nname = \"A\"\n", {},
         [](const Settings& s) {
             EXPECT_EQ(s.shape.steadyBots, 8);
             EXPECT_EQ(s.botCount, 8);
         }},
        {"[[persona]]\nname = \"A\"\nweight = 2.5\n", {},
         [](const Settings& s) {
             EXPECT_EQ(s.personas.at(0).weight, 2.5);
             EXPECT_EQ(s.shape.steadyBots, 1);
             EXPECT_EQ(s.botCount, 1);
             EXPECT_EQ(s.runSeconds, 0);
             EXPECT_EQ(s.shape.endMs, 0u);
         }},
        {"[[persona]]\nname = \"A\"\ncount = 3\n[[persona]]\nname = \"B\"\ncount = 0\n", {},
         [](const Settings& s) {
             EXPECT_EQ(s.shape.steadyBots, 0);
             EXPECT_EQ(s.botCount, 3);
         }},
        // The command line's --seconds wins over the plan's; its --name gives way to the personas.
        {"seconds = 900\n[[persona]]\nname = \"A\"\n", {"--seconds", "30", "--name", "Z"},
         [](const Settings& s) {
             EXPECT_EQ(s.runSeconds, 30);
             EXPECT_EQ(s.personas.at(0).bot.baseName, "A");
         },
         {"kel_bot: --name is not used: the plan's personas name the bots"}},
        {"seconds = 900\n", {"--seconds", "0"}, [](const Settings& s) { EXPECT_EQ(s.runSeconds, 0); }},
        {"seconds = 45\n", {"--name", "Owl"},
         [](const Settings& s) {
             EXPECT_EQ(s.runSeconds, 45);
             ASSERT_EQ(s.personas.size(), 1u);
             EXPECT_EQ(s.personas[0].name, "Owl");
         }},
        // A plan without a shape takes the command line's.
        {"[[persona]]\nname = \"A\"\n[[persona]]\nname = \"B\"\n", {"--stages", "4/10s"},
         [](const Settings& s) {
             EXPECT_EQ(s.personas.size(), 2u);
             EXPECT_EQ(s.shape.stages.size(), 1u);
             EXPECT_EQ(s.botCount, 4);
         }},
        // Events: in time order; join takes the first persona unless named; the defaults of each kind.
        {"seconds = 600\n[[persona]]\nname = \"A\"\n[[persona]]\nname = \"B\"\n"
         "[[event]]\nat = \"3m\"\nleave = 5\npersona = \"B\"\n"
         "[[event]]\nat = \"1m\"\njoin = 50\nstay = \"30s\"\n"
         "[[event]]\nat = \"2m\"\ndrop_link = 7\n"
         "[[event]]\nat = \"1m\"\njoin = 2\npersona = \"B\"\n"
         "[[event]]\nat = \"4m\"\nleave = \"25%\"\n",
         {"--count", "100"},
         [](const Settings& s) {
             const std::vector<ShapeEvent>& e = s.shape.events;
             ASSERT_EQ(e.size(), 5u);
             EXPECT_EQ(e[0].kind, ShapeEvent::Kind::Join);
             EXPECT_EQ(e[0].atMs, 60'000u);
             EXPECT_EQ(e[0].count, 50);
             EXPECT_EQ(e[0].persona, "A");
             EXPECT_EQ(e[0].stayMs, 30'000u);
             EXPECT_EQ(e[1].kind, ShapeEvent::Kind::Join);
             EXPECT_EQ(e[1].persona, "B");
             EXPECT_EQ(e[1].stayMs, 0u);
             EXPECT_EQ(e[2].kind, ShapeEvent::Kind::DropLink);
             EXPECT_EQ(e[2].count, 7);
             EXPECT_EQ(e[2].share, 0.0);
             EXPECT_EQ(e[2].backMinMs, 5000u);  // as --drop-link without its second number
             EXPECT_EQ(e[2].backMaxMs, 5000u);
             EXPECT_EQ(e[3].kind, ShapeEvent::Kind::Leave);
             EXPECT_EQ(e[3].count, 5);
             EXPECT_EQ(e[3].persona, "B");
             EXPECT_EQ(e[4].share, 0.25);
             EXPECT_EQ(e[4].persona, "");
             EXPECT_EQ(s.botCount, 152);  // joiners come on top
         }},
        // Without personas in the plan, its events are about the command line's persona.
        {"[[event]]\nat = \"1s\"\njoin = 3\n[[event]]\nat = \"2s\"\nleave = 1\npersona = \"Owl\"\n",
         {"--name", "Owl", "--count", "2"},
         [](const Settings& s) {
             EXPECT_EQ(s.shape.events.at(0).persona, "Owl");
             EXPECT_EQ(s.shape.events.at(1).persona, "Owl");
             EXPECT_EQ(s.botCount, 5);
         }},
        // Options are written as on a command line; later ones win, lists grow.
        {"[[persona]]\nname = \"Q\"\noptions = '''--chat \"good day\" --skills 1 --skills 2,3\n  --drop-link 10 --chat 'a b' '''\n",
         {"--skills", "9", "--password", "pw"},
         [](const Settings& s) {
             const BotSettings& b = s.personas.at(0).bot;
             EXPECT_EQ(b.actions.chatText, "a b");
             EXPECT_EQ(b.actions.skills, (std::vector<uint8_t>{9, 1, 2, 3}));
             EXPECT_EQ(b.handshake.dropLinkAfterSeconds, 10);
             EXPECT_EQ(b.handshake.dropLinkBackSeconds, 5);
             EXPECT_EQ(b.handshake.password, "pw");
             EXPECT_EQ(s.bot.actions.skills, (std::vector<uint8_t>{9}));  // the command line's own stay as they were
         }},
        // Shards of a plan: the banner shows this shard's share of the most bots.
        {kIssuePlan, {"--shard", "2/3"},
         [](const Settings& s) {
             EXPECT_EQ(s.shardIndex, 2);
             EXPECT_EQ(bannerText(s), "kel_bot 0.1.87-alpha: 335 bot(s) -> 127.0.0.1:28970, 780 s (--help = options)\n");
         }},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.plan + " | " + ::testing::PrintToString(c.args));
        const ParseResult r = withPlan(c.plan, c.args);
        ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
        c.check(r.settings);
        EXPECT_EQ(r.warnings, c.warnings);
    }
}

// Each example plan parses with the command its first lines give.
TEST(Plan, TheExamplesParseWithTheirOwnCommands) {
    namespace fs = std::filesystem;
    const fs::path examples = fs::path(KEL_SOURCE_DIR) / "examples";
    size_t plans = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".toml") continue;
        ++plans;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path());
        std::string command;
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("build/kel_bot ");
            if (line.rfind("#", 0) == 0 && at != std::string::npos) {
                command = line.substr(at + std::string("build/kel_bot ").size());
                break;
            }
        }
        ASSERT_NE(command, "") << "no '# ... build/kel_bot ...' line";
        std::string why;
        std::optional<std::vector<std::string>> args = splitShellWords(command, why);
        ASSERT_TRUE(args) << why;
        for (std::string& a : *args) {
            if (a.rfind("examples/", 0) == 0) a = (fs::path(KEL_SOURCE_DIR) / a).string();
        }
        EXPECT_NE(std::find(args->begin(), args->end(), entry.path().string()), args->end()) << command;
        const ParseResult r = parseArgs(*args);
        ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.error;
        EXPECT_TRUE(r.warnings.empty());
        EXPECT_TRUE(r.settings.shape.shaped());
    }
    EXPECT_EQ(plans, 3u);
}

}  // namespace
}  // namespace kel
