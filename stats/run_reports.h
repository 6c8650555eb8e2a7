#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/settings.h"
#include "stats/metrics.h"
#include "stats/summary.h"
#include "stats/timeline.h"

namespace kel {

struct BotRecord;
struct RunContext;

// The reports of a running fleet, all on standard error, in a file or over
// HTTP, never on standard output (which stays the bots' log): once a second
// the round-trip times are sampled, the figures published for Prometheus
// (--metrics) and a point added to the timeline of the report (--report); a
// status line every --stats seconds; at the end the summary table
// (--summary), the figures file (--summary-json), the HTML report and the
// thresholds (--threshold).
class RunReports {
public:
    RunReports(const Settings& settings, uint64_t startMs);
    ~RunReports();
    RunReports(const RunReports&) = delete;
    RunReports& operator=(const RunReports&) = delete;

    // Opens the figures and report files and the metrics endpoint before
    // anything connects; false with an error line.
    bool open(std::string& error);
    // Once per pass of the loop; does its work once a second at most.
    void pass(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);
    // At the end of the run: the summary, the file and the thresholds.
    // Returns the exit code: 3 when a threshold failed, 0 otherwise.
    int finish(RunContext& run, const std::vector<BotRecord>& bots, uint64_t now);

private:
    const Settings& settings_;
    uint64_t startMs_;
    uint64_t nextSampleMs_;
    uint64_t nextStatusMs_;
    StatusLine status_;
    std::FILE* json_ = nullptr;
    std::FILE* report_ = nullptr;
    std::unique_ptr<MetricsEndpoint> metrics_;
    Timeline timeline_;
};

// Prints the summary and the failed thresholds of a run, writes its figures
// file, and gives the exit code (0, or 3 when a threshold failed).
int reportSummary(const Settings& settings, const RunSummary& summary, std::FILE* summaryOut, std::FILE* json);

}  // namespace kel
