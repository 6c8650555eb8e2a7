#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/stalls.h"
#include "stats/summary.h"
#include "stats/thresholds.h"

namespace kel {

// What a run reports, and where: all of it on standard error, in files or
// over HTTP, never on standard output, which stays the bots' log.
struct ReportOptions {
    int32_t statsEverySeconds = 0;      // --stats: a status line on standard error; 0 = none
    bool summary = false;               // --summary: the summary table on standard error at the end
    std::string summaryJsonPath;        // --summary-json: the run's figures as JSON
    std::string reportPath;             // --report: an HTML report of the run
    std::string metricsAddress;         // --metrics HOST:PORT: Prometheus metrics at /metrics
    std::vector<Threshold> thresholds;  // --threshold: pass marks; exit code 3 when one fails
    int32_t serverPid = 0;              // --server-pid: the server's process, read once a second; 0 = none
    uint32_t stallMs = kDefaultStallMs;  // --stall-ms: a waiting bot's silence that counts as a stall
    std::string baselinePath;            // --baseline: the figures file that changes are judged against
    std::string junitPath;               // --junit: the thresholds as JUnit XML
    std::string markdownPath;            // --markdown: the summary (and comparison) as Markdown
    RunSetup setup;                      // what ran, for the top of the reports
    std::string webAddress;              // --web HOST:PORT: the live dashboard
    std::string webToken;                // --web-token: what its controls need; drawn when not given
};

}  // namespace kel
