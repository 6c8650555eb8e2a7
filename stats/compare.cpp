#include "stats/compare.h"

#include <cstdio>
#include <optional>

#include "platform/terminal_text.h"
#include "stats/comparison.h"
#include "stats/html_report.h"
#include "stats/junit.h"
#include "stats/markdown_report.h"
#include "stats/report_files.h"
#include "stats/run_reports.h"
#include "stats/self_check.h"
#include "stats/summary_json.h"

namespace kel {

int runCompare(const std::string& basePath, const std::string& currentPath, const ReportOptions& options) {
    std::optional<RunSummary> runs[2];
    const std::string* paths[2] = {&basePath, &currentPath};
    for (size_t i = 0; i < 2; ++i) {
        std::string error;
        runs[i] = readFiguresFile(*paths[i], error);
        if (!runs[i]) {
            std::fprintf(stderr, "kel_bot: --compare cannot read %s (%s)\n", printable(*paths[i]).c_str(),
                         printable(error).c_str());
            return 2;
        }
    }
    const std::string error = unwritableFile(
        {{"--junit", options.junitPath}, {"--markdown", options.markdownPath}, {"--report", options.reportPath}});
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", printable(error).c_str());
        return 2;
    }
    const RunSummary& base = *runs[0];
    const RunSummary& current = *runs[1];
    const Comparison comparison = compareRuns(base, current, basePath, currentPath);
    std::fputs(comparisonTable(comparison).c_str(), stdout);
    std::fflush(stdout);
    const std::vector<ThresholdResult> results = judgeThresholds(options.thresholds, current, &base);
    // Which of the two runs measured kel_bot as much as the server; only the
    // current run's thresholds decide the exit code.
    if (!base.valid()) std::fprintf(stderr, "%s\n", scheduleMissedLineOf(basePath, base.whyNotValid()).c_str());
    const int code = reportSummary(results, current, nullptr, currentPath);

    const std::string title = "kel_bot comparison: " + currentPath + " against the baseline " + basePath;
    bool written = true;
    if (!options.junitPath.empty()) {
        written = writeFinalFile("--junit", options.junitPath,
                                 junitXml(results, static_cast<double>(current.durationMs) / 1000.0)) && written;
    }
    if (!options.markdownPath.empty()) {
        written = writeFinalFile("--markdown", options.markdownPath,
                                 markdownReport(title, current, results, &comparison)) && written;
    }
    if (!options.reportPath.empty()) {
        const bool report = writeFinalFile("--report", options.reportPath, comparisonReport(title, comparison, base, current, results));
        if (report) sayReportWritten(options.reportPath);
        written = report && written;
    }
    return written ? code : 2;
}

}  // namespace kel
