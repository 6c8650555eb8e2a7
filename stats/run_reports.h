#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stats/breaking_watch.h"
#include "stats/metrics.h"
#include "stats/report_files.h"
#include "stats/report_options.h"
#include "stats/server_watch.h"
#include "stats/summary.h"
#include "stats/timeline.h"
#include "stats/timeline_points.h"
#include "stats/web_dashboard.h"

namespace kel {

struct BotRecord;
struct RunContext;
class LogSink;

// The reports of a running fleet, all on standard error, in a file or over
// HTTP, never on standard output (which stays the bots' log): once a second
// the links' health and the server's process are sampled, the figures
// published for Prometheus (--metrics) and a point added to the timeline of
// the report (--report), with the stall episodes that ended; a
// status line every --stats seconds; the figures file (--summary-json) and
// the report every 10 s while the run goes on, marked cut short, so that a
// run that is killed leaves the figures of its first seconds; at the end the
// summary table (--summary), both files whole and the thresholds (--threshold).
class RunReports {
public:
    // server: HOST:PORT the bots run against; title: what ran, for the report.
    RunReports(const ReportOptions& options, std::string server, const std::string& title, uint64_t startMs);
    RunReports(const RunReports&) = delete;
    RunReports& operator=(const RunReports&) = delete;

    // Reads the baseline, checks that the figures and report files can be
    // written, leaving what they hold until the first figures replace it,
    // reads the server's process (--server-pid) and the drops at its port
    // (the run's), and opens the metrics endpoint, before anything
    // connects; false with an error line.
    bool open(std::string& error, uint16_t serverPort, uint64_t now);
    // Once per pass of the loop; does its work once a second at most, when
    // it samples the health of every link (core/link_health.h).
    void pass(RunContext& run, std::vector<BotRecord>& bots, uint64_t now);
    // When the loop has ended, before the bots say goodbye: the files with the
    // figures so far, still cut short, so that a second signal during the
    // goodbyes leaves the figures up to the stop.
    void loopEnded(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);
    // At the end of the run: the summary, the files and the thresholds.
    // Returns the exit code: 4 when there are thresholds and kel_bot did not
    // keep its own schedule, else 3 when a threshold failed, else 1 when a
    // file could not be written at some point, else 0.
    int finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);
    // The figures so far, cut short, as the figures file would hold them now;
    // after finish, the run's whole figures as its file holds them.
    RunSummary soFar(const RunContext& run, const std::vector<BotRecord>& bots, uint64_t now) const {
        return summaryAt(run, countFleet(bots, now), now, false);
    }
    const std::optional<RunSummary>& finalSummary() const { return final_; }
    // The round trips ENet measured at the last sampling, sorted (for a coordinator's status line).
    const std::vector<uint32_t>& lastRoundTrips() const { return lastRtt_; }
    // The most bots stalled at once in the second before the last sampling (for a coordinator's report).
    uint64_t lastMostStalled() const { return lastMostStalled_; }
    // A shard of a coordinated run keeps the stall episodes that ended, as
    // the report's timeline does, for the coordinator's report.
    void keepStalls() { keepStalls_ = true; }
    const std::vector<StallEpisode>& endedStalls() const { return timeline_.stalls; }

    // --stop-on-fail: the time thresholds are judged every second over the
    // last 10 s; the first failure is the breaking point, and the exit code 3.
    void watchForBreakingPoint();
    bool broken() const { return shape_.breakingPoint.has_value(); }
    // The stages and events of a shaped run, filled in by the fleet as they happen.
    ShapeFigures& shape() { return shape_; }
    // --web: the controls posted since the last pass that published (once a
    // second), for the fleet to apply; the page's model of the run.
    std::vector<DashboardControl> takeControls() {
        std::vector<DashboardControl> taken;
        taken.swap(controls_);
        return taken;
    }
    void steering(bool openModel) { openModel_ = openModel; }
    // --web: the bots' log keeps its latest lines for the page.
    void watchLog(LogSink& log) const;
    // --web, when the run is over: the page stays up until a signal ends the process.
    void keepServing() const;

private:
    RunSummary summaryAt(const RunContext& run, const FleetCounts& fleet, uint64_t now, bool complete) const;
    // Moves the stall episodes that ended to the report's timeline.
    void takeStalls(RunContext& run);

    const ReportOptions& options_;
    std::string server_;
    uint64_t startMs_;
    uint64_t nextSampleMs_;
    uint64_t nextStatusMs_;
    uint64_t nextWriteMs_;
    StatusLine status_;
    std::unique_ptr<MetricsEndpoint> metrics_;
    std::unique_ptr<ServerWatch> serverWatch_;
    Timeline timeline_;
    TimelinePoints points_;
    std::optional<RunSummary> baseline_;  // --baseline, read by open
    ReportFiles files_;
    ShapeFigures shape_;
    std::optional<BreakingWatch> breaking_;
    // --web: the page, and what its points need beside the report's.
    void publishToWeb(RunContext& run, const FleetCounts& fleet, const std::optional<ServerSample>& server, uint64_t now);
    std::string title_;
    std::unique_ptr<WebDashboard> web_;
    Histogram lastLoss_;
    std::vector<Histogram> lastNetworkRtt_;  // each network's round trips at the last point
    bool webDescribed_ = false;
    std::vector<DashboardControl> controls_;  // taken from the page at the last publishing
    bool openModel_ = false;
    std::optional<CpuSample> cpuAtStart_;  // for what took the CPUs over the run
    std::optional<RunSummary> final_;      // set by finish
    std::vector<uint32_t> lastRtt_;
    uint64_t lastMostStalled_ = 0;
    bool keepStalls_ = false;
};

// Prints the summary (to summaryOut, when given; else only its line when
// kel_bot did not keep its own schedule, after the name of the figures file
// the summary was read from, if any) and the failed thresholds of a run on
// standard error, and gives the exit code: 0, 3 when a threshold failed, 4
// when there are thresholds and kel_bot did not keep its schedule.
int reportSummary(const std::vector<ThresholdResult>& results, const RunSummary& summary, std::FILE* summaryOut,
                  const std::string& figuresFile = "");

}  // namespace kel
