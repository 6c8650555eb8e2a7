// kel_bot's check of its own schedule: the rules on figures, a healthy run
// that stays valid, and a run starved of CPU that is not.
#include <gtest/gtest.h>

#include <sched.h>

#include "core/figures.h"
#include "stats/run_reports.h"
#include "stats/self_check.h"
#include "stats/summary.h"
#include "tests/fixtures.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// `n` values of `ms` milliseconds (or microseconds) into a histogram.
void addMany(Histogram& h, uint64_t n, uint64_t value) {
    for (uint64_t i = 0; i < n; ++i) h.add(value);
}

TEST(SelfCheck, TheRulesJudgeLatenessPassWorkAndPassCount) {
    struct Case {
        const char* what;
        uint64_t onTime, late, lateMs;     // PlayerStates 5 ms late, and `late` of them lateMs late
        uint64_t quick, slow;              // passes of 1 ms and of 51 ms work
        uint64_t durationMs;
        const char* why;                   // the start of scheduleMissed, or "" for a run that kept it
    } cases[] = {
        {"nothing counted", 0, 0, 0, 0, 0, 0, ""},
        {"on time", 1000, 0, 0, 400, 0, 2000, ""},
        {"under 1% late", 991, 9, 500, 400, 0, 2000, ""},
        {"over 1% late", 989, 11, 21, 400, 0, 2000, "PlayerState lateness p99 21 ms, over 20 ms"},
        {"20 ms late is not over 20 ms", 980, 20, 20, 400, 0, 2000, ""},
        {"too few PlayerStates to judge", 899, 100, 900, 400, 0, 2000, ""},
        {"under 10% of passes work long", 1000, 0, 0, 361, 39, 2000, ""},
        {"over 10% of passes work long", 1000, 0, 0, 359, 41, 2000,
         "more than 10% of the loop's passes worked over 50 ms (p90 51."},
        {"too few passes to judge their work", 0, 0, 0, 100, 99, 990, ""},
        {"a pass every 25 ms", 0, 0, 0, 80, 0, 2000, ""},
        {"fewer", 0, 0, 0, 79, 0, 2000, "the loop made 79 passes in 2.0 s, fewer than one every 25 ms"},
        {"a run too short to count its passes", 0, 0, 0, 1, 0, 995, ""},
    };
    for (const Case& c : cases) {
        Figures f;
        addMany(f.latenessMs, c.onTime, 5);
        addMany(f.latenessMs, c.late, c.lateMs);
        addMany(f.passUs, c.quick, 1000);
        addMany(f.passUs, c.slow, 51000);
        const std::string why = scheduleMissed(f, c.durationMs);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(why, "") << c.what;
        } else {
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.what << ": " << why;
        }
    }
}

// What took the CPUs over a run that did not keep its schedule, from two
// samples of /proc/stat on two CPUs (200 ticks of each in 2 s at 100 a second)
// and kel_bot's own CPU time and its longest pass: the line names the cause
// and its remedy.
TEST(SelfCheck, TheCauseComesFromWhatTookTheCpus) {
    const std::string start = "cpu  9 9 9 9 9 9 9 9 0 0\n"
                              "cpu0 100 0 50 1000 10 0 5 0 0 0\n"
                              "cpu1 100 0 50 1000 10 0 5 0 0 0\n"
                              "intr 123\n";
    const std::string kelBot =
        "kel_bot could not keep its own schedule (lateness): this run measured kel_bot as much as the server; ";
    struct Case {
        const char* what;
        std::vector<int> cpus;  // those it may run on
        std::string end;
        uint64_t ownMs;
        uint64_t passWorkMaxMs;
        std::string line;  // after kelBot
    } cases[] = {
        {"its own loop used most of its core", {0, 1},
         "cpu0 250 0 70 1030 10 0 5 0 0 0\ncpu1 150 0 50 1150 10 0 5 0 0 0\n", 1900, 4,
         "the cause was kel_bot's own load (it used 95% of a core, its longest pass worked 4 ms): spread "
         "the bots over more processes or machines with --shard K/N"},
        {"other processes kept the CPUs busy", {0, 1},
         "cpu0 260 10 70 1005 10 0 10 0 0 0\ncpu1 260 10 70 1005 10 0 10 0 0 0\n", 100, 80,
         "the cause was other processes on the machine (they took 95% of the CPUs kel_bot may run on, kel_bot used 5% "
         "of a core): run it on a quieter machine or CPUs of its own, not with more shards"},
        {"the hypervisor took a tenth and more", {0, 1},
         "cpu0 200 0 50 1040 10 0 5 60 0 0\ncpu1 200 0 50 1040 10 0 5 60 0 0\n", 600, 80,
         "the cause was the hypervisor's steal (it took 30% of the CPUs kel_bot may run on, kel_bot used 30% of a "
         "core): run it where the host is not overcommitted"},
        {"its own load outweighs steal", {0, 1},
         "cpu0 250 0 50 1000 10 0 5 50 0 0\ncpu1 130 0 50 1120 10 0 5 50 0 0\n", 1700, 6,
         "the cause was kel_bot's own load (it used 85% of a core, its longest pass worked 6 ms): spread "
         "the bots over more processes or machines with --shard K/N"},
        {"its own load in bursts, on CPUs that had time", {0, 1},
         "cpu0 120 0 50 1180 10 0 5 0 0 0\ncpu1 120 0 50 1180 10 0 5 0 0 0\n", 200, 45,
         "the cause was kel_bot's own load (it used 10% of a core, its longest pass worked 45 ms): spread the "
         "bots over more processes or machines with --shard K/N"},
        {"nothing was busy", {0, 1},
         "cpu0 120 0 50 1180 10 0 5 0 0 0\ncpu1 120 0 50 1180 10 0 5 0 0 0\n", 200, 20,
         "neither kel_bot (10% of a core) nor other processes (5% of the CPUs it may run on) kept the CPUs busy: "
         "kel_bot waited, on its standard output (try --quiet) or a disk"},
        {"a busy CPU it may not run on is no cause", {0},
         "cpu0 120 0 50 1180 10 0 5 0 0 0\ncpu1 300 0 50 1000 10 0 5 0 0 0\n", 200, 3,
         "neither kel_bot (10% of a core) nor other processes (0% of the CPUs it may run on) kept the CPUs busy: "
         "kel_bot waited, on its standard output (try --quiet) or a disk"},
        {"pinned beside a busy loop", {1},
         "cpu0 120 0 50 1180 10 0 5 0 0 0\ncpu1 290 0 50 1010 10 0 5 0 0 0\n", 20, 300,
         "the cause was other processes on the machine (they took 94% of the CPUs kel_bot may run on, kel_bot used 1% "
         "of a core): run it on a quieter machine or CPUs of its own, not with more shards"},
    };
    for (const Case& c : cases) {
        const std::optional<CpuTicks> before = cpuTicks(start, c.cpus), after = cpuTicks(c.end, c.cpus);
        ASSERT_TRUE(before && after) << c.what;
        CpuLoad load = cpuLoad({*before, 1'000'000'000}, {*after, 1'000'000'000 + c.ownMs * 1'000'000}, 2000, 100);
        load.passWorkMaxMs = c.passWorkMaxMs;
        EXPECT_EQ(scheduleMissedLine("lateness", load), kelBot + c.line) << c.what;
    }
    // No CPU of its own in the text, or no sample at all: the cause is not known.
    EXPECT_FALSE(cpuTicks(start, {2}));
    EXPECT_FALSE(cpuTicks("cpu  1 2 3 4 5 6 7 8\n", {0}));
    EXPECT_EQ(scheduleMissedLine("lateness"),
              kelBot + "spread the bots over more processes or machines with --shard K/N");
}

// A figures file that says its run was not valid keeps a merge that holds it
// not valid, whatever the merged figures show.
TEST(SelfCheck, AMergeOfANotValidRunIsNotValid) {
    RunSummary valid, starved;
    starved.durationMs = valid.durationMs = 2000;
    addMany(valid.figures.passUs, 400, 1000);
    addMany(starved.figures.passUs, 10, 1000);
    EXPECT_TRUE(valid.valid());
    ASSERT_FALSE(starved.valid());
    RunSummary merged = valid;
    merged.merge(starved);
    EXPECT_TRUE(scheduleMissed(merged.figures, merged.durationMs).empty());
    EXPECT_EQ(merged.whyNotValid(), "in a run merged into these figures");
    EXPECT_EQ(reportSummary({}, merged, nullptr), 0);
    std::string error;
    EXPECT_EQ(reportSummary(judgeThresholds({*parseThreshold("bots>=0", error)}, merged, nullptr), merged, nullptr), 4);
    RunSummary read = valid;
    read.validAsRead = false;
    EXPECT_FALSE(read.valid());
}

// A few bots keep their schedule even on a machine busy with other work; the
// lateness of more bots on a busy machine is the rules' to judge (above).
TEST(SelfCheck, AHealthyRunIsValid) {
    LiveServer live;
    TempFile json("");
    const RunResult r = runBot({"--port", live.port(), "--count", "3", "--seconds", "3", "--summary-json", json.path(),
                                "--threshold", "welcomed>=100%"},
                               60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "thresholds: 1 of 1 held\n");
    const RunSummary s = readFigures(json.path());
    // The passes were judged, not let through for want of them.
    EXPECT_GE(s.figures.passUs.count(), kMinPasses);
    EXPECT_GT(s.figures.latenessMs.count(), 0u);
    EXPECT_TRUE(s.valid()) << s.whyNotValid();
    EXPECT_TRUE(s.validAsRead);
}

// The first CPU this process may run on.
int firstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
}

// kel_bot pinned to one core that a busy loop shares, at the lowest
// priority: the loop gets a sliver of the core, far from a pass every 5 ms.
TEST(SelfCheck, ARunStarvedOfCpuIsNotValid) {
    LiveServer live;
    TempFile json("");
    const std::string cpu = std::to_string(firstAllowedCpu());
    BotProcess busy({"-c", cpu, "sh", "-c", "while :; do :; done"}, {0, 0}, "/usr/bin/taskset");
    BotProcess bot({"-c", cpu, "nice", "-n", "19", KEL_BOT_BINARY, "--port", live.port(), "--count", "50", "--seconds",
                    "3", "--summary-json", json.path(), "--threshold", "bots>=1"},
                   {0, 0}, "/usr/bin/taskset");
    EXPECT_EQ(bot.wait(120000), 4) << bot.errors();
    busy.interrupt(9);
    const std::vector<std::string> err = splitLines(bot.errors());
    ASSERT_EQ(err.size(), 1u) << bot.errors();
    EXPECT_EQ(err[0].rfind("kel_bot could not keep its own schedule (", 0), 0u) << err[0];
    // The busy loop took the core, not kel_bot, and more shards would not help.
    EXPECT_NE(err[0].find("): this run measured kel_bot as much as the server; the cause was other processes on the "
                          "machine (they took "),
              std::string::npos)
        << err[0];
    EXPECT_NE(err[0].find("of a core): run it on a quieter machine or CPUs of its own, not with more shards"),
              std::string::npos)
        << err[0];
    const RunSummary s = readFigures(json.path());
    EXPECT_FALSE(s.validAsRead);
    EXPECT_FALSE(s.valid());
}

}  // namespace
}  // namespace kel::test
