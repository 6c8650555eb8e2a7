// The run's figures as a user gets them from the real kel_bot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "protocol/catalogue.h"
#include "protocol/messages/handshake_messages.h"
#include "stats/summary_json.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// A run whose links all ended early tested no server to its end: the summary
// says so before anything else.
TEST(RunFigures, TheSummarySaysFirstWhenEveryLinkEndedEarly) {
    LiveServer live;
    // The run is set to 30 s but the wait below allows 20, so the test also needs kel_bot to
    // finish early once no link is left.
    BotProcess bot({"--port", live.port(), "--count", "2", "--seconds", "30", "--summary"});
    for (const char* name : {"Bot1", "Bot2"}) live.server.disconnect(live.clientId(name));
    ASSERT_EQ(bot.wait(20000), 0) << bot.errors();
    const std::vector<std::string> err = splitLines(bot.errors());
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[0], "every link to 127.0.0.1:" + live.port() + " ended before the end of the run: did the server stop?");
    EXPECT_EQ(err[1].rfind("kel_bot summary: 2 bots, ", 0), 0u) << err[1];
}

// Three bots drop their links once and come back; the server then rejects
// each once (code 7) and ends the third bot's link.
TEST(RunFigures, AScriptedRunCountsExactly) {
    LiveServer live;
    TempFile json("");
    BotProcess bot({"--port", live.port(), "--count", "3", "--drop-link", "1:1", "--seconds", "6", "--summary-json",
                    json.path(), "--summary"});
    // Six of each are three first links and three that came back. Only then are the rejections
    // sent, so that none goes to a link still to be dropped.
    ASSERT_TRUE(live.waitForCount(msg::Hello, 6, 10000));
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 6, 10000));
    for (const char* name : {"Bot1", "Bot2", "Bot3"}) {
        live.server.send(live.clientId(name), bytesOf(encode(Rejected{.code = 7, .reason = "no"})));
    }
    // Bot3 must have read its rejection before its link is ended, or the count of three for code 7
    // could come out short.
    ASSERT_TRUE(bot.waitForOutput("[Bot3] rejected (7): no\n", 5000));
    live.server.disconnect(live.clientId("Bot3"));
    ASSERT_TRUE(bot.waitForOutput("[Bot3] disconnected\n", 5000));
    ASSERT_EQ(bot.wait(20000), 0) << bot.errors();

    const RunSummary s = readFigures(json.path());
    const Figures& f = s.figures;
    EXPECT_EQ(s.fleet.bots, 3u);
    // Bot1 and Bot2 are still in the world at the end: a rejection does not change a bot's phase.
    // Bot3, whose link the server ended, is the one in the last phase.
    EXPECT_EQ(s.fleet.byPhase, (std::array<uint64_t, 6>{0, 0, 0, 2, 0, 1}));
    EXPECT_EQ(f.linkDrops, 3u);
    EXPECT_EQ(f.reconnects, 3u);
    EXPECT_EQ(f.serverDisconnects, 1u);
    EXPECT_EQ(f.timeouts, 0u) << "a link the server ends on purpose";
    EXPECT_EQ(f.connectFailures, 0u);
    EXPECT_EQ(f.rejectedByCode[7], 3u);
    EXPECT_EQ(f.sentMessages[msg::Hello], 6u);
    EXPECT_EQ(f.sentMessages[msg::EnterWorld], 6u);
    EXPECT_EQ(f.receivedMessages[msg::Welcome], 6u);
    EXPECT_EQ(f.receivedMessages[msg::Rejected], 3u);
    // Bytes are summed by message type: six EnterWorld messages of 17 bytes make 102.
    EXPECT_EQ(f.sentBytes[msg::EnterWorld], 6u * 17);
    // Six Welcomes arrived, yet each histogram holds three samples: a bot's return is measured in
    // reconnectMs and adds nothing to the figures of its first connection.
    for (const Histogram* h : {&f.connectMs, &f.welcomeMs, &f.inWorldMs, &f.reconnectMs}) EXPECT_EQ(h->count(), 3u);
    // The server saw no more PlayerStates than the bots counted and handed to
    // ENet, and at most a few fewer (unreliable: some may be lost, none made up).
    uint64_t serverStates = 0;
    for (const auto& c : live.server.clients()) serverStates += c.playerStates;
    EXPECT_LE(serverStates, f.sentMessages[msg::PlayerState]);
    // The allowance is added to the server's side because the counts are unsigned: taking 5 from a
    // smaller number would wrap. With 100 sent, 95 received passes and 94 fails.
    EXPECT_GE(serverStates + 5, f.sentMessages[msg::PlayerState]);
    EXPECT_GT(f.stateIntervalMs.count(), 0u);
    // The summary went to standard error, and says the same.
    const std::string err = bot.errors();
    EXPECT_NE(err.find("kel_bot summary: 3 bots"), std::string::npos) << err;
    EXPECT_NE(err.find("links: 0 failed to connect, 1 ended by the server, 0 timed out, 3 dropped, 3 reconnected\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("rejections: code 7: 3\n"), std::string::npos) << err;
}

TEST(RunFigures, TheLogIsTheSameWithAndWithoutThem) {
    std::string logs[2];
    testserver::Options options;
    // Both runs use this one port, which works because each LiveServer is gone at the end of its
    // turn, before the next one binds.
    options.port = freeUdpPort();  // the banner names the port
    for (int with = 0; with < 2; ++with) {
        LiveServer live(options);
        TempFile json("");
        std::vector<std::string> args = {"--port", live.port(), "--seconds", "2"};
        if (with) args.insert(args.end(), {"--stats", "1", "--summary", "--summary-json", json.path()});
        const RunResult r = runBot(args);
        EXPECT_EQ(r.exitCode, 0);
        // Only standard output is compared; the status lines and the summary go to standard error.
        logs[with] = r.out;
        if (with) {
            // Shows that the figures really were on in this run; without it, equal logs would
            // prove little.
            EXPECT_NE(r.err.find("kel_bot 1.0 s: 0 connecting, 0 connected, 0 welcomed, 1 in world"), std::string::npos)
                << r.err;
        }
    }
    EXPECT_EQ(logs[1], logs[0]);
}

TEST(RunFigures, ThresholdsDecideTheExitCode) {
    LiveServer live;
    // Each call is a fresh run of two bots for 2 s that differs only in its thresholds.
    const auto run = [&](std::vector<std::string> thresholds) {
        std::vector<std::string> args = {"--port", live.port(), "--count", "2", "--seconds", "2"};
        for (const auto& t : thresholds) args.insert(args.end(), {"--threshold", t});
        return runBot(args);
    };
    const RunResult pass = run({"welcomed>=100%", "rejected==0", "interval_p50>=50ms", "connect_max<60s"});
    EXPECT_EQ(pass.exitCode, 0) << pass.err;
    EXPECT_EQ(pass.err, "thresholds: 4 of 4 held\n");
    // One threshold holds and two fail. No link is dropped in this run, so reconnect_p99 has no
    // samples, and a figure without samples fails its threshold instead of passing unnoticed.
    const RunResult fail = run({"welcomed>=100%", "player_states<5", "reconnect_p99<=1s"});
    EXPECT_EQ(fail.exitCode, 3);
    EXPECT_NE(fail.err.find("kel_bot: threshold failed: player_states<5 (was "), std::string::npos) << fail.err;
    EXPECT_NE(fail.err.find("kel_bot: threshold failed: reconnect_p99<=1s (no samples)\n"), std::string::npos);
    // A threshold that held is not named among the failures.
    EXPECT_EQ(fail.err.find("welcomed"), std::string::npos);
    // Failed thresholds change the exit code, not the run, which still goes to its normal end.
    EXPECT_EQ(splitLines(fail.out).back(), "kel_bot finished");

    // Taken before the malformed threshold is tried: the same count afterwards shows that the
    // error stopped kel_bot before any bot said Hello.
    const size_t hellos = live.received(msg::Hello).size();
    const RunResult bad = run({"welcomed>>1"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(splitLines(bad.err).size(), 1u);
    EXPECT_NE(bad.err.find("kel_bot: --threshold needs a figure, a comparison and a number"), std::string::npos);
    EXPECT_EQ(live.received(msg::Hello).size(), hellos);
}

// A full server ends the links past its slots before their Welcome: the
// figure that counts them is judged by a threshold and kept in the figures file.
TEST(RunFigures, LinksAFullServerEndsBeforeTheirWelcomeAreCounted) {
    testserver::Options options;
    // One slot for three bots: one is welcomed and two are ended, hence "was 2" below.
    options.slots = 1;
    LiveServer live(options);
    TempFile figures("");
    const RunResult r = runBot({"--port", live.port(), "--count", "3", "--seconds", "2", "--quiet", "--summary-json",
                                figures.path(), "--threshold", "ended_before_welcome==0", "--threshold", "welcomed==1"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The whole of standard error is compared, so the threshold that held, welcomed==1, must add
    // no line of its own.
    EXPECT_EQ(r.err, "kel_bot: threshold failed: ended_before_welcome==0 (was 2)\n");
    const RunSummary s = readFigures(figures.path());
    EXPECT_EQ(s.figures.endedBeforeWelcome, 2u);
    // The same two links count here too: ending before the Welcome is a special case of being
    // ended by the server.
    EXPECT_EQ(s.figures.serverDisconnects, 2u);
}

TEST(RunFigures, MergedFilesAreTheFiguresOfBothFleets) {
    TempFile a(""), b(""), merged("");
    {
        LiveServer live;
        ASSERT_EQ(runBot({"--port", live.port(), "--count", "2", "--seconds", "2", "--summary-json", a.path()}).exitCode, 0);
    }
    {
        LiveServer live;
        ASSERT_EQ(runBot({"--port", live.port(), "--count", "3", "--seconds", "3", "--summary-json", b.path()}).exitCode, 0);
    }
    // Neither file alone has five bots, so this threshold can hold only if it is judged on the
    // merged figures.
    const RunResult r = runBot({"--threshold", "bots==5", "--merge", merged.path(), a.path(), b.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The merged duration is that of the longer run, about 3 s, not the sum of both; the digits
    // after the point vary from run to run.
    EXPECT_EQ(r.out.rfind("kel_bot summary: 5 bots, 3.", 0), 0u) << r.out;
    const RunSummary ra = readFigures(a.path()), rb = readFigures(b.path()), m = readFigures(merged.path());
    EXPECT_EQ(m.fleet.bots, 5u);
    for (size_t t = 0; t < 256; ++t) {
        EXPECT_EQ(m.figures.sentMessages[t], ra.figures.sentMessages[t] + rb.figures.sentMessages[t]) << t;
        EXPECT_EQ(m.figures.receivedBytes[t], ra.figures.receivedBytes[t] + rb.figures.receivedBytes[t]) << t;
    }
    EXPECT_EQ(m.figures.welcomeMs.count(), 5u);
    // Percentiles cannot be added like counts. The expected histogram is therefore built by
    // merging the samples of both files, and its buckets and 99th percentile are compared.
    Histogram intervals = ra.figures.stateIntervalMs;
    intervals.merge(rb.figures.stateIntervalMs);
    EXPECT_EQ(m.figures.stateIntervalMs.filled(), intervals.filled());
    EXPECT_EQ(m.figures.stateIntervalMs.percentile(0.99), intervals.percentile(0.99));
    EXPECT_EQ(m.durationMs, std::max(ra.durationMs, rb.durationMs));

    const RunResult missing = runBot({"--merge", merged.path(), a.path(), "/nonexistent/x.json"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("kel_bot: --merge cannot read /nonexistent/x.json"), std::string::npos);
}

// Reads the file byte for byte; one that is empty or cannot be opened gives an empty string.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A small fixed summary for the merge tests, made without a run. Its 10400 ms are the "10.4 s"
// that the messages show, and its two bots make the merged totals easy to follow.
RunSummary someFigures(bool complete) {
    RunSummary s;
    s.complete = complete;
    s.durationMs = 10400;
    s.server = "127.0.0.1:7000";
    s.fleet.bots = 2;
    s.fleet.byPhase[static_cast<size_t>(LinkPhase::InWorld)] = 2;
    for (uint64_t v : {3, 5}) s.figures.connectMs.add(v);
    s.figures.sent(msg::PlayerState, 40);
    return s;
}

// --merge reads regular files of a bounded size only, and says of each other
// input what it is, without waiting for a pipe or reading a device forever.
TEST(RunFigures, MergeReadsOnlyFiguresFiles) {
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and the
    // folder's path is known only after the call.
    char name[] = "/tmp/kel_merge_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string folder = name;
    const std::string whole = toJson(someFigures(true));
    TempFile good(whole), truncated(whole.substr(0, whole.size() / 2)), empty("");
    const std::string pipe = folder + "/pipe", big = folder + "/big.json";
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would hang.
    // The time limit given to runBot below is there for that.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // One byte over the bound, without writing 64 MiB.
    std::ofstream(big) << whole;
    // The stream above is a temporary, closed at the end of its statement, so its text is on disk
    // before the file is stretched.
    fs::resize_file(big, kMaxFiguresFileBytes + 1);
    // The expected reasons are compared only as far as they are written here: the column where the
    // truncated file breaks off depends on its length, while an empty one fails at column 1.
    const struct {
        std::string input;
        std::string why;  // the start of the reason in parentheses
    } cases[] = {
        {"/dev/zero", "not a regular file)"},
        {"/dev/stdin", "not a regular file)"},  // /dev/null here; a pipe below
        {pipe, "not a regular file)"},
        {folder, "not a regular file)"},
        {big, "larger than 64 MiB)"},
        {truncated.path(), "[json.exception.parse_error.101] parse error at line 1, column "},
        {empty.path(), "[json.exception.parse_error.101] parse error at line 1, column 1: "},
        {folder + "/none.json", "No such file or directory)"},
    };
    // Filled beforehand so that each failed merge can be shown to leave an existing output file as
    // it was.
    TempFile out("merged figures of an earlier run");
    for (const auto& c : cases) {
        // The bad input comes after a good one, so an output written as soon as the first file was
        // read would show up below.
        const RunResult r = runBot({"--merge", out.path(), good.path(), c.input}, 10000);
        EXPECT_EQ(r.exitCode, 2) << c.input;
        EXPECT_EQ(r.out, "") << c.input;
        EXPECT_EQ(r.err.rfind("kel_bot: --merge cannot read " + c.input + " (" + c.why, 0), 0u) << r.err;
        EXPECT_EQ(splitLines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(contentOf(out.path()), "merged figures of an earlier run") << c.input;
    }
    fs::remove_all(folder);
}

// Figures written while their run went on are merged, named on standard
// error, and the merged figures are cut short too; a file of an earlier
// version, without the mark, counts as whole.
TEST(RunFigures, MergeTakesCutShortFiguresAndSaysWhich) {
    std::string earlier = toJson(someFigures(true));
    // Takes the mark out to make a file of the earlier kind. If toJson wrote it differently, find
    // would give npos and erase would throw, so the test cannot go on with an unchanged file.
    earlier.erase(earlier.find("\"complete\":true,"), std::string("\"complete\":true,").size());
    TempFile whole(toJson(someFigures(true))), cut(toJson(someFigures(false))), old(earlier), out("");

    const RunResult both = runBot({"--merge", out.path(), whole.path(), cut.path(), old.path()});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    // Only the cut file is named. The one without the mark passes in silence, just like the whole
    // one.
    EXPECT_EQ(both.err,
              "kel_bot: --merge: " + cut.path() + " is cut short (the first 10.4 s of a run that had not ended)\n");
    // Three files of two bots make 6, while the duration stays at the longest, 10.4 s, instead of
    // adding up to 31.2.
    EXPECT_EQ(both.out.rfind("cut short: these figures were written before their run ended\n"
                             "kel_bot summary: 6 bots, 10.4 s\n", 0), 0u) << both.out;
    const RunSummary merged = readFigures(out.path());
    // One cut file among three is enough to mark the merged figures as cut short.
    EXPECT_FALSE(merged.complete);
    EXPECT_EQ(merged.fleet.bots, 6u);

    // Writes over the output of the merge before. Its mark was false, so the true read back at the
    // end comes from these two inputs alone.
    const RunResult whole2 = runBot({"--merge", out.path(), whole.path(), old.path()});
    EXPECT_EQ(whole2.exitCode, 0) << whole2.err;
    EXPECT_EQ(whole2.err, "");
    EXPECT_EQ(whole2.out.rfind("kel_bot summary: 4 bots, 10.4 s\n", 0), 0u) << whole2.out;
    EXPECT_TRUE(readFigures(out.path()).complete);
}

}  // namespace
}  // namespace kel::test
