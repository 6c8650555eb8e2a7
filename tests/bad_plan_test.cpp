// Bad run plans, as a user writes them: one line naming the file, the line and
// the column, exit 2, before anything connects.
#include <gtest/gtest.h>

#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

struct BadPlan {
    std::string plan;
    std::vector<std::string> args;  // after --plan FILE
    std::string place;              // LINE:COLUMN
    std::string says;               // a piece of the message
};

// A dotted key of `parts` parts: "k.k.k".
std::string dotted(int parts) {
    std::string key = "k";
    for (int i = 1; i < parts; ++i) key += ".k";
    return key;
}

// Personas P1, P2, ... each on a network of its own.
std::string personasOnNetworks(int n) {
    std::string plan;
    for (int i = 1; i <= n; ++i) {
        plan += "[[persona]]\nname = \"P" + std::to_string(i) + "x\"\noptions = \"--net delay=" + std::to_string(i) +
                "ms\"\n";
    }
    return plan;
}

TEST(BadPlan, EachMistakeIsOneLineNamingFileLineAndColumnBeforeAnyConnection) {
    const std::vector<BadPlan> cases = {
        {"seconds = 60\nsecnds = 5\n", {}, "2:1", "unknown key 'secnds' in the plan"},
        {"[[stage]]\ntarget = -5\nover = \"1m\"\n", {}, "2:10", "target needs a whole number from 0"},
        {"[[persona]]\nname = \"A\"\nweight = 0\n[[persona]]\nname = \"B\"\nweight = 0.0\n", {}, "3:10",
         "weights of the personas without a count add up to 0"},
        {"[[persona]]\nname = \"A\"\noptions = \"--chat hi --count 5\"\n", {}, "3:11",
         "options: --count is not an option of one bot"},
        {"[[persona]]\nname = \"A\"\noptions = \"--chat-at soon\"\n", {}, "3:11",
         "options: --chat-at needs a whole number, got \"soon\""},
        {"[[persona]]\nname = \"A\"\noptions = \"--chat hi --cuont 5\"\n", {}, "3:11", "options: unknown option '--cuont'"},
        {"[[persona]]\nname = \"A\"\noptions = \"--name B\"\n", {}, "3:11", "options: --name"},
        {"[[persona]]\nname = \"A\"\noptions = \"--chat 'hi\"\n", {}, "3:11", "a single quote that is not closed"},
        {"[[stage]]\ntarget = 5\nover = \"1m\"\n\n[[stage]]\ntarget = 5\n", {}, "5:1", "[[stage]] needs over"},
        {"[[stage]]\ntarget = 5\nover = 60\n", {}, "3:8", "over needs a duration"},
        // A misspelt key is named before what its table then misses.
        {"[[stage]]\ntraget = 5\nover = \"1m\"\n", {}, "2:1", "unknown key 'traget' in [[stage]] (it takes target, over)"},
        {"[[persona]]\nname = \"A\"\n[[persona]]\nname = \"B\"\n[[persona]]\nname = \"A\"\n", {}, "5:1",
         "a second persona named 'A'"},
        {"[[persona]]\nname = \"Walker\"\n[[persona]]\nname = \"Walker1\"\n", {}, "3:1", "the same names (Walker11)"},
        {"[[persona]]\nname = \"A\"\ncount = 2\nweight = 3\n", {}, "3:9", "count and weight together"},
        {"[[stage]]\ntarget = 5\nover = \"1m\"\n", {"--stages", "5/1m"}, "1:1",
         "--stages with the plan's [[stage]]"},
        {"[arrivals]\nrate = \"2/s\"\n", {"--arrival-rate", "3", "--seconds", "9"}, "1:1",
         "--arrival-rate with the plan's [arrivals]"},
        {"[[stage]]\ntarget = 5\nover = \"1m\"\n", {"--count", "5"}, "1:1", "--count with the plan's [[stage]]"},
        {"[arrivals]\nrate = \"2/s\"\n", {}, "1:1", "needs the run's length"},
        {"seconds = 9\n[[stage]]\ntarget = 5\nover = \"1m\"\n[arrivals]\nrate = \"2/s\"\n", {}, "5:1",
         "[arrivals] and [[stage]] together"},
        {"[[persona]]\nname = \"A\"\n[[event]]\nat = \"1m\"\njoin = 5\npersona = \"B\"\n", {}, "6:11",
         "no persona named \"B\""},
        {"[[event]]\nat = \"1m\"\ndrop_link = \"50%\"\nleave = 2\n", {}, "4:9", "drop_link and leave together"},
        {"[[event]]\nat = \"1m\"\ndrop_link = \"half\"\n", {}, "3:13", "not a share such as 50%"},
        {"seconds = 60\n[stage]\ntarget = 5\n", {}, "2:1", "write [[stage]]"},
        {"seconds = = 60\n", {}, "1:11", "Error while parsing"},
        // A key with a line break in it is still one line.
        {"seconds = 60\n\"a\\nb\" = 1\n", {}, "2:1", "unknown key 'a\\x0ab'"},
        // A refused count is the mistake, not a share of no weight.
        {"[[persona]]\nname = \"A\"\ncount = -1\n", {}, "3:9", "count needs a whole number from 0 to 2147483647, got -1"},
        {"[[persona]]\nname = \"A\"\ncount = 1.5\n", {}, "3:9", "count needs a whole number from 0"},
        {"[[persona]]\nname = \"A\"\ncount = \"x\"\n", {}, "3:9", "count needs a whole number from 0"},
        {"[[persona]]\nname = \"A\"\ncount = 9223372036854775807\n", {}, "3:9",
         "got 9223372036854775807"},
        {"[[persona]]\nname = \"A\"\ncount = -1\n[[persona]]\nname = \"B\"\nweight = 0\n", {}, "3:9",
         "count needs a whole number"},
        // Shares of an infinite sum would send every bot to the first persona.
        {"[[persona]]\nname = \"A\"\nweight = 1e308\n[[persona]]\nname = \"B\"\nweight = 1e308\n", {}, "6:10",
         "the weights of the personas without a count add up to more than a number holds"},
        // A rate's own mistake comes before what its table would then lack.
        {"seconds = 5\n[arrivals]\nrate = 20\n", {}, "3:8", "rate needs a rate such as \"20/s\" (a string), got 20"},
        {"seconds = 5\n[arrivals]\nrate = \"nan/s\"\n", {}, "3:8", "rate: \"nan/s\" is not a rate such as 20/s"},
        {"seconds = 5\n[arrivals]\nrate = \"-1/s\"\n", {}, "3:8", "rate: \"-1/s\" is not a rate such as 20/s"},
        {"seconds = 5\n[arrivals]\nrate = \"1000000000/s\"\n", {}, "3:8", "\"1000000000/s\" is more than 1000000/s"},
        {"seconds = 5\n[arrivals]\nrate = \"0/s\"\n[[arrival_stage]]\nrate = 5\nover = \"1m\"\n", {}, "5:8",
         "rate needs a rate such as \"20/s\" (a string), got 5"},
        {"seconds = 5\n[arrivals]\nrate = \"0/s\"\n", {}, "2:1", "every rate is 0/s, so no bot would ever arrive"},
        // The TOML reader descends once a part: a key of 50,000 parts would end
        // the program, whatever its place (a table's name, a string before it).
        {dotted(50'000) + " = 1\n", {}, "1:32", "a dotted key of more than 16 parts"},
        {"[" + dotted(50'000) + "]\n", {}, "1:33", "a dotted key of more than 16 parts"},
        {"x = \"" + dotted(100) + "\" # " + dotted(100) + "\n\"\u00e9\"." + dotted(20) + " = 1\n", {}, "2:34",
         "a dotted key of more than 16 parts"},
        {dotted(16) + " = 1\n", {}, "1:1", "unknown key 'k'"},
        // Each network keeps its histograms for the whole run, and in the figures file.
        {personasOnNetworks(65), {}, "193:1",
         "the bots' links are of 65 networks (--net-mix and each persona's --net): a run has at most 64"},
    };
    LiveServer live;
    for (const BadPlan& c : cases) {
        SCOPED_TRACE(c.plan);
        const TempFile plan(c.plan);
        std::vector<std::string> args = {"--port", live.port(), "--plan", plan.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(splitLines(r.err).size(), 1u) << r.err;
        const std::string start = "kel_bot: " + plan.path() + ":" + c.place + ": ";
        EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(live.server.totals().connects, 0u);
}

}  // namespace
}  // namespace kel::test
