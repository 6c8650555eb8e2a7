// Figures files as --compare, --baseline and --merge meet them: each section
// of the kind a run writes, read at a bounded cost, and the run named that
// did not keep its own schedule.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"
#include "stats/summary_json.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// A run with something in every section: a network, a stage, a drop_link event.
RunSummary everySection() {
    RunSummary s;
    s.durationMs = 10000;
    s.fleet.bots = 4;
    s.figures.stateIntervalMs.add(50);
    s.figures.sent(3, 108);
    s.figures.rejectedByCode[7] = 1;
    NetworkFigures network{"4g", 4};
    network.rttMs.add(60);
    s.figures.networks.push_back(network);
    s.shape.stages.push_back({"stage 1", 0, 10000, 4, 0, 60, 0, 0, 0});
    EventFigures event{5000, "drop_link 50%: 2 bots"};
    event.dropLink = true;
    event.dropped = 2;
    event.back95Ms = 800;
    event.leftWhileOut = 1;
    s.shape.events.push_back(event);
    return s;
}

// The text with its first `from` made `to`; empty when it has none.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    return at == std::string::npos ? "" : text.replace(at, from.size(), to);
}

// [[0,1],[1,1],...]: a histogram's buckets, the first n of them.
std::string buckets(size_t n, const std::string& count = "1") {
    std::string list = "[";
    for (size_t b = 0; b < n; ++b) list += (b ? ",[" : "[") + std::to_string(b) + "," + count + "]";
    return list + "]";
}

TEST(FiguresFile, ASectionOfAnotherKindIsNoFiguresFileAndNamesItsKey) {
    const std::string good = toJson(everySection());
    std::string error;
    const auto back = fromJson(good, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(toJson(*back), good);
    // A key the reader does not know is passed over, whatever it holds.
    ASSERT_TRUE(fromJson(edited(good, "\"bots\":4,", "\"bots\":4,\"later\":{\"counters\":\"x\",\"a\":[[[{}]]]},"), error))
        << error;

    const struct {
        std::string from, to, error;
    } cases[] = {
        {"\"counters\":{", "\"counters\":\"x\",\"old\":{", "counters needs an object, got a string"},
        {"\"counters\":{", "\"counters\":[1],\"old\":{", "counters needs an object, got an array"},
        {"\"rejected\":{", "\"rejected\":[5],\"old\":{", "rejected needs an object, got an array"},
        {"\"messages\":{", "\"messages\":\"m\",\"old\":{", "messages needs an object, got a string"},
        {"\"histograms\":{", "\"histograms\":[],\"old\":{", "histograms needs an object, got an array"},
        {"\"phases\":{", "\"phases\":\"p\",\"old\":{", "phases needs an object, got a string"},
        {"\"files\":{", "\"files\":7,\"old\":{", "files needs an object, got a whole number"},
        {"\"lineFits\":{", "\"lineFits\":true,\"old\":{", "lineFits needs an object, got true or false"},
        {"\"networks\":[", "\"networks\":{},\"old\":[", "networks needs an array, got an object"},
        {"\"stages\":[", "\"stages\":\"s\",\"old\":[", "stages needs an array, got a string"},
        {"\"events\":[", "\"events\":null,\"old\":[", "events needs an array, got null"},
        {"\"networks\":[{", "\"networks\":[5,{", "networks[0] needs an object, got a whole number"},
        {"\"up\":{", "\"up\":[],\"old\":{", "networks[0].up needs an object, got an array"},
        {"\"buckets\":[[60,1]]", "\"buckets\":[[60,1],[61,-1]]",
         "networks[0].rttMs.buckets[1][1] needs a count (a whole number, 0 or more), got a negative number"},
        {"\"buckets\":[[50,1]]", "\"buckets\":{\"50\":1}",
         "histograms.interval.buckets needs an array, got an object"},
        {"[50,1]", "[50]", "histograms.interval.buckets[0] needs 2 elements, got 1"},
        {"[50,1]", "[50,1,2]", "histograms.interval.buckets[0] has more than 2 elements"},
        {"[50,1]", "[50,\"1\"]",
         "histograms.interval.buckets[0][1] needs a count (a whole number, 0 or more), got a string"},
        {"\"buckets\":[[50,1]]", "\"buckets\":" + buckets(Histogram::kBuckets + 1),
         "histograms.interval.buckets has more than 7424 elements"},
        {"\"back95Ms\":800", "\"back95Ms\":\"800\"", "events[0].back95Ms needs a count or null, got a string"},
        {"\"sumT\":0.0", "\"sumT\":\"0\"", "lineFits.server_rss_growth.sumT needs a number, got a string"},
        {"\"complete\":true", "\"complete\":1", "complete needs true or false, got a whole number"},
        {"\"bots\":4", "\"bots\":-4", "bots needs a count (a whole number, 0 or more), got a negative number"},
        {"\"bots\":4", "\"bots\":2.5",
         "bots needs a count (a whole number, 0 or more), got a number with a point or an exponent"},
        {"\"program\":\"", "\"program\":5,\"old\":\"", "program needs a string, got a whole number"},
        {"\"7\":1", "\"700\":1", "rejected.700 is not a type or code (0 to 255)"},
        {"\"3\":{", "\"03\":{", "messages.03 is not a type or code (0 to 255)"},
        {good, "[" + good + "]", "the file needs an object, got an array"},
    };
    for (const auto& c : cases) {
        const std::string bad = edited(good, c.from, c.to);
        ASSERT_FALSE(bad.empty()) << c.from;
        error.clear();
        EXPECT_FALSE(fromJson(bad, error)) << c.to;
        EXPECT_EQ(error, "not a figures file: " + c.error) << c.to;
    }

    // No run has more networks than it may hold in memory, in one list or several.
    RunSummary many = everySection();
    many.figures.networks.resize(kMaxNetworks + 1, many.figures.networks[0]);
    EXPECT_FALSE(fromJson(toJson(many), error));
    EXPECT_EQ(error, "not a figures file: networks has more than 64 elements");
    many.figures.networks.resize(kMaxNetworks / 2 + 1);
    const std::string half = toJson(many);
    const size_t start = half.find("\"networks\":["), end = half.find("],\"phases\":");
    ASSERT_NE(end, std::string::npos);
    const std::string list = half.substr(start, end + 1 - start);
    EXPECT_FALSE(fromJson(edited(half, list, list + "," + list), error));
    EXPECT_EQ(error, "not a figures file: networks has more than 64 elements");
}

// Networks of one name merge into one; more than a figures file holds stop
// the merge before it writes a file that nothing would read.
TEST(FiguresFile, AMergeHoldsNoMoreNetworksThanAFile) {
    RunSummary first = everySection(), second = everySection();
    first.figures.networks.clear();
    second.figures.networks.clear();
    for (size_t i = 0; i < kMaxNetworks / 2 + 1; ++i) {
        first.figures.networks.push_back({"a" + std::to_string(i), 1});
        second.figures.networks.push_back({"b" + std::to_string(i), 1});
    }
    TempFile one(toJson(first)), two(toJson(second)), out("an earlier merge");
    const RunResult same = runBot({"--merge", out.path(), one.path(), one.path()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(readFigures(out.path()).figures.networks.size(), kMaxNetworks / 2 + 1);
    const RunResult different = runBot({"--merge", out.path(), one.path(), two.path()});
    EXPECT_EQ(different.exitCode, 2);
    EXPECT_EQ(different.out, "");
    EXPECT_EQ(different.err, "kel_bot: --merge: the inputs have 66 networks together, more than a figures file holds (64)\n");
    EXPECT_EQ(readFigures(out.path()).figures.networks.size(), kMaxNetworks / 2 + 1);
}

// What the user meets: a damaged file stops --compare and --baseline with one
// line naming it and its key, before a run or a pass mark.
TEST(FiguresFile, ADamagedFileStopsCompareAndBaseline) {
    const std::string good = toJson(everySection());
    TempFile base(good), stringCounters(edited(good, "\"counters\":{", "\"counters\":\"0\",\"old\":{")),
        arrayCounters(edited(good, "\"counters\":{", "\"counters\":[],\"old\":{")), junit("an earlier report");
    const RunResult compared = runBot({"--compare", base.path(), stringCounters.path(), "--threshold", "timeouts<=+0",
                                       "--junit", junit.path()});
    EXPECT_EQ(compared.exitCode, 2);
    EXPECT_EQ(compared.out, "");
    EXPECT_EQ(compared.err, "kel_bot: --compare cannot read " + stringCounters.path() +
                                " (not a figures file: counters needs an object, got a string)\n");
    EXPECT_EQ(readRegularFile(junit.path()), "an earlier report");

    LiveServer live;
    const RunResult run = runBot({"--port", live.port(), "--seconds", "1", "--baseline", arrayCounters.path(),
                                  "--threshold", "timeouts<=+0"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kel_bot: --baseline cannot read " + arrayCounters.path() +
                           " (not a figures file: counters needs an object, got an array)\n");
    EXPECT_EQ(live.received(msg::Hello).size(), 0u);
}

// Reading a file costs a few times the file at most: its text, and the
// histograms its figures fill, not a tree of every value in it (five times
// the file, here). Here 150 full histograms with counts of 20 digits, as a
// long run of many networks writes.
TEST(FiguresFile, ReadingALargeFileCostsAFewTimesTheFileAtMost) {
    RunSummary s;
    s.figures.networks.resize(kMaxNetworks, NetworkFigures{"4g", 1});
    const std::string empty = toJson(s), full = "\"buckets\":" + buckets(Histogram::kBuckets, "10000000000000000000");
    std::string text;
    size_t from = 0, filled = 0;
    for (size_t at; (at = empty.find("\"buckets\":[]", from)) != std::string::npos; from = at + 12) {
        text.append(empty, from, at - from);
        text += filled++ < 150 ? full : "\"buckets\":[]";
    }
    text.append(empty, from);
    ASSERT_GT(text.size(), 28'000'000u);
    ASSERT_LT(text.size(), kMaxFiguresFileBytes);
    TempFile file(text);
    measureProgramsMemory();
    const RunResult r = runBot({"--compare", file.path(), file.path()}, 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // AddressSanitizer's shadow, red zones and caches make its programs' peak
    // no measure of their own (1.3 to 5 times this one's, between runs).
    if (!kAddressSanitizer) {
        EXPECT_LT(r.peakRssKb * 1024, 3 * text.size());
    }
}

// Which run measured kel_bot as much as the server: each such file is named;
// the current run's decides the exit code, 4 with a pass mark.
TEST(FiguresFile, CompareNamesTheRunThatDidNotKeepItsSchedule) {
    RunSummary notValid = everySection();
    notValid.validAsRead = false;
    TempFile good(toJson(everySection())), bad(toJson(notValid));
    const std::string line = bad.path() +
                             ": kel_bot could not keep its own schedule (in a run merged into these figures): this run "
                             "measured kel_bot as much as the server; spread the bots over more processes or machines "
                             "with --shard K/N\n";
    // Only the current run's pass marks are judged, and only when it kept its schedule.
    const std::string held = "thresholds: 1 of 1 held\n";
    const struct {
        std::string base, current;
        int exitCode;
        std::string err;
    } cases[] = {
        {good.path(), bad.path(), 4, line},
        {bad.path(), good.path(), 0, line + held},
        {bad.path(), bad.path(), 4, line + line},
        {good.path(), good.path(), 0, held},
    };
    for (const auto& c : cases) {
        const RunResult r = runBot({"--compare", c.base, c.current, "--threshold", "bots>=1"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.base << " " << c.current;
        EXPECT_EQ(r.err, c.err) << c.base << " " << c.current;
        EXPECT_EQ(r.out.rfind("kel_bot comparison: " + c.current + " against the baseline " + c.base + "\n", 0), 0u)
            << r.out;
    }
}


// The text with every `from` made `to`.
std::string everyOne(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A file of version 2, as kel_bot wrote it before each figure was kept under
// its name (tests/data/README.md says how it was made), is the same figures as
// the file of version 3 that renames its keys: --merge and --compare with a
// file of version 3 give what two files of version 3 give.
TEST(FiguresFile, AFileOfVersion2MergesAndComparesAsItsFileOfVersion3) {
    const std::string v2Path = std::string(KEL_TESTDATA_DIR) + "/figures_v2.json";
    nlohmann::json renamed = nlohmann::json::parse(readRegularFile(v2Path));
    ASSERT_EQ(renamed.at("version"), 2);
    renamed["version"] = 3;
    const auto rename = [&](const char* section, const auto& figures) {
        nlohmann::json& keys = renamed.at(section);
        nlohmann::json named = nlohmann::json::object();
        for (const auto& figure : figures) {
            ASSERT_TRUE(keys.contains(figure.oldKey)) << section << "." << figure.oldKey;
            named[figure.name] = keys.at(figure.oldKey);
            keys.erase(figure.oldKey);
        }
        EXPECT_EQ(keys, nlohmann::json::object()) << section << ": keys of no figure";
        keys = named;
    };
    rename("counters", everyCounter());
    rename("histograms", everyHistogram());
    rename("lineFits", everyLineFit());
    // The run left something in each kind of section: a count of its own and
    // one kept per kind, a time and a time per request, the server's samples.
    EXPECT_EQ(renamed.at("counters").at("reconnects"), 1);
    EXPECT_EQ(renamed.at("counters").at("still_waiting_hello"), 3);
    EXPECT_EQ(renamed.at("histograms").at("hello").at("count"), 2);
    EXPECT_EQ(renamed.at("histograms").at("server_rss").at("count"), 4);
    EXPECT_EQ(renamed.at("lineFits").at("server_rss_growth").at("n"), 4);
    TempFile v3(renamed.dump()), other(toJson(everySection())), out("");

    // Read alone, the old file is the new one.
    const RunResult alone = runBot({"--merge", out.path(), v2Path});
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    EXPECT_EQ(nlohmann::json::parse(readRegularFile(out.path())), renamed);
    for (const bool oldFirst : {true, false}) {
        std::vector<std::string> outputs;  // of the old file, then of the new: merged, compared
        for (const std::string& path : {v2Path, v3.path()}) {
            const std::vector<std::string> inputs =
                oldFirst ? std::vector{path, other.path()} : std::vector{other.path(), path};
            std::vector<std::string> args = {"--merge", out.path()};
            args.insert(args.end(), inputs.begin(), inputs.end());
            const RunResult r = runBot(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            outputs.push_back(readRegularFile(out.path()));
            const RunResult compared = runBot({"--compare", inputs[0], inputs[1]});
            EXPECT_EQ(compared.exitCode, 0) << compared.err;
            outputs.push_back(everyOne(compared.out, path, "OLD OR NEW"));
        }
        EXPECT_EQ(outputs[0], outputs[2]) << "--merge, the old file " << (oldFirst ? "first" : "second");
        EXPECT_EQ(outputs[1], outputs[3]) << "--compare, the old file as the " << (oldFirst ? "baseline" : "current run");
    }
}

}  // namespace
}  // namespace kel::test
