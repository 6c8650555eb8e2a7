#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stats/report_options.h"
#include "stats/metrics.h"
#include "stats/report_files.h"
#include "stats/summary.h"
#include "stats/timeline.h"

namespace kel {

struct BotRecord;
struct RunContext;

// The reports of a running fleet, all on standard error, in a file or over
// HTTP, never on standard output (which stays the bots' log): once a second
// the links' health is sampled, the figures published for Prometheus
// (--metrics) and a point added to the timeline of the report (--report),
// with the stall episodes that ended; a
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
    // written, leaving what they hold until the first figures replace it, and
    // opens the metrics endpoint, before anything connects; false with an
    // error line.
    bool open(std::string& error);
    // Once per pass of the loop; does its work once a second at most, when
    // it samples the health of every link (core/link_health.h).
    void pass(RunContext& run, std::vector<BotRecord>& bots, uint64_t now);
    // When the loop has ended, before the bots say goodbye: the files with the
    // figures so far, still cut short, so that a second signal during the
    // goodbyes leaves the figures up to the stop.
    void loopEnded(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);
    // At the end of the run: the summary, the files and the thresholds.
    // Returns the exit code: 3 when a threshold failed, else 1 when a file
    // could not be written at some point, else 0.
    int finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);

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
    Timeline timeline_;
    std::optional<RunSummary> baseline_;  // --baseline, read by open
    ReportFiles files_;
};

// Prints the summary (to summaryOut, when given) and the failed thresholds
// of a run on standard error, and gives the exit code: 0, or 3 when a
// threshold failed.
int reportSummary(const std::vector<ThresholdResult>& results, const RunSummary& summary, std::FILE* summaryOut);

}  // namespace kel
