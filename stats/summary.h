#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/figures.h"
#include "protocol/version.h"
#include "stats/self_check.h"
#include "stats/shape_figures.h"

namespace kel {

struct BotRecord;

// Where the fleet stands, read off the bots when a report is made.
struct FleetCounts {
    uint64_t bots = 0;
    PhaseCounts byPhase{};
    uint64_t filesOk = 0, filesBad = 0;
    uint64_t fileBytes = 0;  // bytes of web UI file chunks received
    uint64_t fileMs = 0;     // time the bots spent downloading, added up
    uint64_t stalled = 0;    // bots that wait for the server and hear nothing (core/stalls.h)
    uint64_t left = 0;       // of the finished, those that left the run by its shape (core/link.h leaveRun)

    void merge(const FleetCounts& other);
    // Kilobytes a second that a bot downloaded web UI files at, on average.
    double fileKbPerSecondPerBot() const;
};

// Counts that every report shows, read off the messages the bots sent.
uint64_t identityAnswers(const Figures& figures);
uint64_t savesSent(const Figures& figures);
uint64_t savesReceived(const Figures& figures);
uint64_t lobbyRequests(const Figures& figures);
uint64_t storySteps(const Figures& figures);  // the co-op story messages

FleetCounts countFleet(const std::vector<BotRecord>& bots, uint64_t now);

// Whether the run sent requests of a kind (answered or not): the reports
// show the answers of those only.
bool requestsSent(const Figures& figures, size_t request);
// The requests no answer came to, by kind: "unanswered 3 (hello 1, take 2),
// and 2 still waiting at the end (take 2)", or "unanswered 0".
std::string unansweredText(const Figures& figures);

// What ran, and where, for the reports to say at their top.
struct RunSetup {
    std::vector<std::string> commandLine;  // the program's words as given, the program first; empty: not known
    std::string hostName;                  // of the machine kel_bot ran on; empty: not known
    std::string planPath, planText;        // --plan, and the plan as it was read; empty: none

    bool operator==(const RunSetup&) const = default;
};

// Everything a summary shows: the run's figures, where the fleet ended, and
// how long the run took. Several of them merge into one (shards, processes).
struct RunSummary {
    Figures figures;
    FleetCounts fleet;
    uint64_t durationMs = 0;
    std::string server;  // HOST:PORT the bots ran against; empty when runs against several merged
    // False for figures written while the run went on (every 10 s, in case it
    // is killed); merged, false when any of them is.
    bool complete = true;
    // False when a figures file read into this summary said "valid": false,
    // or a run merged into it was not valid.
    bool validAsRead = true;
    // How the bots' datagrams reached the kernel (--io): "batch" or "plain";
    // merged, "mixed" when they differ; empty in files that do not say.
    std::string io;
    // The kel_bot that counted them; empty for figures that do not say (files
    // of earlier versions) or that several versions counted (merged).
    std::string program = "kel_bot " KEL_VERSION;
    ShapeFigures shape;  // stages, events and the breaking point of a shaped run
    // Merged, empty when the runs' setups differ (the shards of one run do).
    RunSetup setup;
    // What took the CPUs over the run, for the cause of a missed schedule;
    // measured by the run itself, so neither in the figures file nor merged.
    std::optional<CpuLoad> cpu;

    void merge(const RunSummary& other);
    // Empty when kel_bot kept its own schedule in the run (stats/self_check.h);
    // else why not.
    std::string whyNotValid() const;
    bool valid() const { return whyNotValid().empty(); }
};

// Of one way of a shaped link (--net): the share of its datagrams that it
// dropped, in per cent, and the delay it added to those that passed, on
// average and at most, in ms; the summary and the report show them alike.
double droppedPercent(const PathTally& t);
double addedMsOnAverage(const PathTally& t);
double addedMsAtMost(const PathTally& t);

// The end-of-run table, several lines, each ending in a newline. Figures cut
// short say so first, then a run in which no bot connected, or every link
// ended early, then a run in which kel_bot could not keep its own schedule.
std::string summaryTable(const RunSummary& summary);

// The `percent`-th percentile of values sorted in ascending order (not empty).
uint32_t percentileOfSorted(const std::vector<uint32_t>& sorted, unsigned percent);

// One status line (no newline): the bots by state, messages a second in and
// out since the previous line, the current round-trip times (sorted), the
// bots stalled now.
class StatusLine {
public:
    std::string next(const Figures& figures, const FleetCounts& fleet, const std::vector<uint32_t>& sortedRttMs,
                     uint64_t elapsedMs);

private:
    uint64_t lastIn_ = 0, lastOut_ = 0, lastMs_ = 0;
};

// Names of the phases as the reports show them.
extern const std::array<const char*, kLinkPhaseCount> kPhaseNames;

}  // namespace kel
