// The server's process beside the figures (--server-pid): the slope of its
// memory, its CPU share, thresholds in their units, and a run against the
// stand-in server as a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/line_fit.h"
#include "platform/process_usage.h"
#include "protocol/catalogue.h"
#include "stats/server_watch.h"
#include "stats/summary.h"
#include "stats/thresholds.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

TEST(LineFit, TheSlopeOfTheLeastSquaresLine) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        std::optional<double> slope;
    } cases[] = {
        {"no points", {}, std::nullopt},
        {"one point", {{3, 7}}, std::nullopt},
        {"all at one time", {{2, 1}, {2, 5}, {2, 9}}, std::nullopt},
        {"a line", {{0, 5}, {1, 8}, {2, 11}, {3, 14}}, 3.0},
        {"flat", {{0, 4}, {1, 4}, {2, 4}}, 0.0},
        {"falling", {{10, 100}, {20, 50}}, -5.0},
        {"noise around a line", {{0, 1}, {1, 3}, {2, 3}, {3, 5}}, 1.2},
        {"large memory over an hour", {{0, 2e9}, {1800, 2e9 + 9e6}, {3600, 2e9 + 18e6}}, 5000.0},
    };
    for (const Case& c : cases) {
        LineFit fit;
        for (const auto& [t, y] : c.points) fit.add(t, y);
        const std::optional<double> slope = fit.slope();
        ASSERT_EQ(slope.has_value(), c.slope.has_value()) << c.what;
        if (slope) {
            EXPECT_NEAR(*slope, *c.slope, 1e-9 * std::max(1.0, std::abs(*c.slope))) << c.what;
        }
    }
}

// The sums of runs side by side add up to the line through all their points.
TEST(LineFit, MergedSumsFitAllThePoints) {
    LineFit all, first, second;
    for (int t = 0; t < 10; ++t) {
        const double y = 100.0 + 2.5 * t + (t % 3);
        all.add(t, y);
        (t % 2 ? first : second).add(t, y);
    }
    first.merge(second);
    ASSERT_TRUE(first.slope() && all.slope());
    EXPECT_NEAR(*first.slope(), *all.slope(), 1e-12);
    EXPECT_EQ(first.n, 10u);
}

TEST(ServerWatch, CpuShareInHundredthsOfAPerCent) {
    struct Case {
        uint64_t before, after, elapsedMs, basisPoints;
    } cases[] = {
        {0, 1'000'000'000, 1000, 10000},   // one core, all of the second
        {0, 2'000'000'000, 1000, 20000},   // two cores
        {5'000'000, 255'000'000, 1000, 2500},
        {0, 10'000'000, 1000, 100},        // a tick of 10 ms
        {0, 1'000'000'000, 0, 0},          // no time between
        {9, 3, 1000, 0},                   // a clock that went back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpuBasisPoints(c.before, c.after, c.elapsedMs), c.basisPoints) << c.before << " " << c.after;
    }
}

// The drops at a port, from the kernel's UDP tables: IPv4 and IPv6 rows, the
// header lines, and every socket bound to the port summed.
TEST(ServerWatch, TheDropsAtAPortFromTheKernelsTables) {
    const std::string header =
        "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n";
    const std::string v4Server =
        "  113: 0100007F:6F0A 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 41877 2 "
        "0000000000000000 18762\n";
    const std::string v4Bot =
        " 2021: 0100007F:A3E1 0100007F:6F0A 01 00000000:00000000 00:00000000 00000000     0        0 41901 2 "
        "0000000000000000 7\n";
    const std::string v6Header =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode ref pointer drops\n";
    const std::string v6Server =
        "  640: 00000000000000000000000000000000:6F0A 00000000000000000000000000000000:0000 07 00000000:00000000 "
        "00:00000000 00000000     0        0 52001 2 0000000000000000 5\n";
    struct Case {
        const char* what;
        std::string table;
        std::optional<uint64_t> drops;
    } cases[] = {
        {"the server's socket among the bots'", header + v4Bot + v4Server + v4Bot, 18762},
        {"none at the port", header + v4Bot, std::nullopt},
        {"an empty table", "", std::nullopt},
        {"IPv4 and IPv6 sockets on the port", header + v4Server + v6Header + v6Server, 18767},
        {"a socket that dropped nothing", header + v4Server.substr(0, v4Server.size() - 6) + "0\n", 0},
        {"a line cut short", header + "  113: 0100007F:6F0A\n", std::nullopt},
        {"drops that are no number", header + v4Server.substr(0, v4Server.size() - 6) + "x\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(udpPortDrops(c.table, 0x6F0A), c.drops) << c.what;
    EXPECT_EQ(udpPortDrops(header + v4Bot, 0xA3E1), 7u);
    EXPECT_EQ(udpPortDrops(header + v4Server, 0x6F0B), std::nullopt);
}

TEST(ServerWatch, ThresholdsTakeTheUnitsOfTheirFigures) {
    struct Case {
        const char* text;
        bool ok;
        double value;  // in the unit the figure is shown in: MB, %, MB/min, ms
    } cases[] = {
        {"server_rss_max<=2GB", true, 2048},         {"server_rss_max<=512MB", true, 512},
        {"server_rss_max<=64KB", true, 1 / 16.0},    {"server_rss_p99<1048576B", true, 1},
        {"server_rss_max<=2", false, 0},             {"server_rss_max<=2gb", false, 0},
        {"server_cpu_p99<=90%", true, 90},           {"server_cpu_p99<=90", true, 90},
        {"server_cpu_max<=150%", true, 150},         {"server_cpu_p99<=90ms", false, 0},
        {"server_rss_growth<=10MB/min", true, 10},   {"server_rss_growth<=512KB/min", true, 0.5},
        {"server_rss_growth<=10MB", false, 0},       {"server_rss_growth<=10", false, 0},
        {"server_rss_growth_max<=1MB/min", false, 0}, {"server_threads_max<=64", true, 64},
        {"server_open_files_max<=1000", true, 1000}, {"server_threads_max<=64MB", false, 0},
        {"pass_p90<=5ms", true, 5},                  {"pass_p90<=5", true, 5},
        {"pass_p99<=500us", true, 0.5},              {"pass_max<=1s", true, 1000},
        {"lateness_p99<=20ms", true, 20},            {"lateness_p99<=20%", false, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Threshold> t = parseThreshold(c.text, error);
        EXPECT_EQ(t.has_value(), c.ok) << c.text << ": " << error;
        if (t) {
            EXPECT_DOUBLE_EQ(t->value, c.value) << c.text;
        }
    }
    std::string error;
    EXPECT_FALSE(parseThreshold("server_rss_max<=2", error));
    EXPECT_EQ(error, "\"\" does not fit server_rss_max (a size: B, KB, MB or GB)");
}

TEST(ServerWatch, FailedThresholdsShowTheFigureInItsUnit) {
    RunSummary s;
    Figures& f = s.figures;
    for (int t = 0; t < 60; ++t) {
        const uint64_t rss = static_cast<uint64_t>(100 * kMiB + t * 0.5 * kMiB);  // 30 MB a minute
        f.serverRssBytes.add(rss);
        f.serverRssFit.add(t, static_cast<double>(rss));
        f.serverCpuBasisPoints.add(9500);
        f.serverThreads.add(12);
    }
    const auto judge = [&](const char* text) {
        std::string why;
        return failedThresholds({*parseThreshold(text, why)}, s);
    };
    EXPECT_TRUE(judge("server_rss_max<=2GB").empty());
    EXPECT_EQ(judge("server_rss_max<=100MB"), (std::vector<std::string>{"server_rss_max<=100MB (was 129.5 MB)"}));
    EXPECT_EQ(judge("server_cpu_p99<=90%"), (std::vector<std::string>{"server_cpu_p99<=90% (was 95%)"}));
    EXPECT_EQ(judge("server_rss_growth<=10MB/min"),
              (std::vector<std::string>{"server_rss_growth<=10MB/min (was 30 MB/min)"}));
    EXPECT_TRUE(judge("server_rss_growth<=31MB/min").empty());
    EXPECT_EQ(judge("server_threads_max<10"), (std::vector<std::string>{"server_threads_max<10 (was 12)"}));
    EXPECT_EQ(judge("server_open_files_max<10"),
              (std::vector<std::string>{"server_open_files_max<10 (no samples)"}));
    s.figures = {};
    EXPECT_EQ(judge("server_rss_growth<=10MB/min"),
              (std::vector<std::string>{"server_rss_growth<=10MB/min (no samples)"}));
}

TEST(ProcessUsage, ReadsThisProcess) {
    // The kernel counts CPU time in ticks (10 ms): a test that has just
    // started may have none yet, so it works for a few ticks first.
    const std::clock_t begin = std::clock();
    while (std::clock() - begin < CLOCKS_PER_SEC / 20) {
    }
    ProcessUsage u;
    std::string why;
    ASSERT_TRUE(readProcessUsage(getpid(), u, why)) << why;
    EXPECT_GE(u.threads, 1u);
    EXPECT_GE(u.openFiles, 3u);  // standard input, output and error at least
    EXPECT_GT(u.residentBytes, 1024u * 1024u);
    EXPECT_GT(u.cpuNs, 0u);
}

// A process id beyond the largest the kernel hands out never names a process.
std::string missingPid() {
    uint64_t pidMax = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    return std::to_string(pidMax + 1);
}

TEST(ServerWatch, APidThatNamesNoProcessStopsTheRunBeforeItConnects) {
    LiveServer live;
    const std::string pid = missingPid();
    const RunResult r = runBot({"--port", live.port(), "--server-pid", pid, "--seconds", "2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kel_bot: --server-pid " + pid + ": no process with id " + pid + "\n");
    EXPECT_TRUE(live.received(msg::Hello).empty());
    const RunResult zero = runBot({"--port", live.port(), "--server-pid", "0"});
    EXPECT_EQ(zero.exitCode, 2);
    EXPECT_EQ(zero.err.rfind("kel_bot: --server-pid needs a process id from 1 to 2147483647", 0), 0u) << zero.err;
}

// A child of this test that ends when told and stays unreaped: a zombie.
class Zombie {
public:
    Zombie() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);  // kel_bot must not hold it open
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[1]);
            char c;
            while (read(fds[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(fds[0]);
        tell_ = fds[1];
    }
    ~Zombie() {
        end();
        waitpid(pid_, nullptr, 0);
    }
    void end() {
        if (tell_ >= 0) close(tell_);
        tell_ = -1;
    }
    // Whether it has ended, without reaping it.
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }
    std::string pid() const { return std::to_string(pid_); }

private:
    pid_t pid_ = -1;
    int tell_ = -1;
};

// A server that has ended is gone, zombie or not: before the run it stops
// the run; during it, one line says so, and no sample of nothing follows.
TEST(ServerWatch, AServerThatHasEndedIsGoneThoughNotYetReaped) {
    LiveServer live;
    {
        Zombie before;
        before.end();
        ASSERT_TRUE(live.server.waitFor([&](const auto&) { return before.ended(); }, 5000));
        const RunResult r = runBot({"--port", live.port(), "--server-pid", before.pid(), "--seconds", "2"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "kel_bot: --server-pid " + before.pid() + ": the process with id " + before.pid() +
                             " has ended (its parent has not yet reaped it)\n");
        EXPECT_EQ(live.server.totals().connects, 0u);
    }
    Zombie during;
    TempFolder folder;
    const std::string json = folder.path + "/f.json";
    BotProcess bot({"--port", live.port(), "--seconds", "30", "--server-pid", during.pid(), "--summary-json", json});
    ASSERT_TRUE(live.waitForCount(msg::EnterWorld, 1, 10000));
    during.end();
    const std::string line = "kel_bot: --server-pid " + during.pid() + ": the process with id " + during.pid() +
                             " has ended (its parent has not yet reaped it); its figures end here";
    ASSERT_TRUE(live.server.waitFor([&](const auto&) { return bot.errors().find(line) != std::string::npos; }, 10000))
        << bot.errors();
    bot.interrupt();
    EXPECT_EQ(bot.wait(10000), 0);
    EXPECT_EQ(bot.errors(), line + "\n");
    const RunSummary s = readFigures(json);
    // The samples taken while it ran, and none of the ended process's nothing.
    if (s.figures.serverRssBytes.count() > 0) {
        EXPECT_GT(s.figures.serverRssBytes.percentile(0.0), 0u);
    }
}

// The stand-in server as a process of its own, watched through a run.
TEST(ServerWatch, TheServersProcessIsInTheFiguresTheSummaryAndTheReport) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 5000)) << server.errors();
    TempFolder folder;
    const std::string json = folder.path + "/f.json", report = folder.path + "/r.html";
    const RunResult r = runBot({"--port", port, "--count", "5", "--seconds", "4", "--server-pid",
                                std::to_string(server.pid()), "--summary", "--summary-json", json, "--report", report,
                                "--threshold", "server_rss_max<=2GB", "--threshold", "server_cpu_p99<=1000%"},
                               60000);
    server.interrupt();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const RunSummary s = readFigures(json);
    const Figures& f = s.figures;
    // Once a second for about 4 s.
    EXPECT_GE(f.serverRssBytes.count(), 2u);
    EXPECT_LE(f.serverRssBytes.count(), 6u);
    for (const Histogram* h : {&f.serverCpuBasisPoints, &f.serverThreads, &f.serverOpenFiles, &f.serverSocketDrops}) {
        EXPECT_EQ(h->count(), f.serverRssBytes.count());
    }
    // Five bots cannot fill the stand-in's socket.
    EXPECT_EQ(f.serverSocketDrops.max(), 0u);
    EXPECT_EQ(f.serverRssFit.n, f.serverRssBytes.count());
    EXPECT_GT(f.serverRssBytes.max(), 1024u * 1024u);
    EXPECT_LT(f.serverRssBytes.max(), 1024u * 1024u * 1024u);
    EXPECT_GE(f.serverThreads.percentile(0.5), 1u);
    // Its standard streams and its socket.
    EXPECT_GE(f.serverOpenFiles.percentile(0.5), 4u);
    EXPECT_LE(f.serverCpuBasisPoints.max(), 10000u * static_cast<uint64_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_NE(r.err.find("\n  server process              samples      p50      p90      p99      max\n"
                         "    CPU (%)                "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n    resident memory growth "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n    socket drops in all 0\n"), std::string::npos) << r.err;
    std::ifstream in(report);
    std::stringstream page;
    page << in.rdbuf();
    for (const char* title : {"Server CPU (% of one core)", "Server memory (MB)", "Server process"}) {
        EXPECT_NE(page.str().find(title), std::string::npos) << title;
    }
}

// A server whose socket's receive buffer fills while it sleeps: what
// arrives meanwhile is dropped by the kernel before the server sees it, and
// the run says how much.
TEST(ServerWatch, DatagramsTheKernelDroppedAtTheServersPortAreCounted) {
    const std::string port = std::to_string(freeUdpPort());
    BotProcess server({"--port", port, "--receive-buffer", "16", "--stall", "1500@3"}, {0, 0}, KEL_TESTSERVER_BINARY);
    ASSERT_TRUE(server.waitForOutput("kel_testserver listening on 127.0.0.1:" + port + "\n", 5000)) << server.errors();
    TempFile json("");
    // 100 bots send 3,000 PlayerStates while the server sleeps; its socket holds some 30.
    const RunResult r = runBot({"--port", port, "--count", "100", "--seconds", "6", "--server-pid",
                                std::to_string(server.pid()), "--summary", "--summary-json", json.path(), "--threshold",
                                "server_drops_total==0"},
                               60000);
    server.interrupt();
    EXPECT_EQ(server.wait(20000), 0);
    const Figures f = readFigures(json.path()).figures;
    EXPECT_EQ(f.serverSocketDrops.count(), f.serverRssBytes.count());
    EXPECT_GE(f.serverSocketDrops.sum(), 1000u);
    EXPECT_GE(f.serverSocketDrops.max(), 1000u) << "the drops of one sleep fall within a second or two";
    if (r.exitCode == 4) GTEST_SKIP() << r.err;  // a machine too busy for kel_bot's own schedule
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const std::regex failed("\nkel_bot: threshold failed: server_drops_total==0 \\(was ([0-9]+)\\)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, failed)) << r.err;
    EXPECT_EQ(std::stoull(m[1]), f.serverSocketDrops.sum());
    EXPECT_NE(r.err.find("\n    socket drops in all " + std::to_string(f.serverSocketDrops.sum()) + "\n"), std::string::npos)
        << r.err;
}

// Without --server-pid, nothing of the server's process shows.
TEST(ServerWatch, WithoutAPidTheSummaryHasNoServerBlock) {
    LiveServer live;
    const RunResult r = runBot({"--port", live.port(), "--count", "1", "--seconds", "1", "--summary"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("server process"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kel::test
