#include "stats/merge.h"

#include <cstdio>
#include <optional>

#include "platform/terminal_text.h"
#include "stats/junit.h"
#include "stats/markdown_report.h"
#include "stats/report_files.h"
#include "stats/run_reports.h"
#include "stats/summary_json.h"

namespace kel {

int runMerge(const std::string& output, const std::vector<std::string>& inputs, const ReportOptions& options) {
    RunSummary merged;
    bool first = true;
    for (const std::string& path : inputs) {
        std::string error;
        const std::optional<RunSummary> one = readFiguresFile(path, error);
        if (!one) {
            std::fprintf(stderr, "kel_bot: --merge cannot read %s (%s)\n", path.c_str(), error.c_str());
            return 2;
        }
        if (!one->complete) {
            std::fprintf(stderr, "kel_bot: --merge: %s is cut short (the first %.1f s of a run that had not ended)\n",
                         path.c_str(), static_cast<double>(one->durationMs) / 1000.0);
        }
        if (first) {
            merged = *one;
            first = false;
        } else {
            merged.merge(*one);
        }
    }
    // Networks of one name merge; what the merged file holds, a reader takes.
    if (merged.figures.networks.size() > kMaxNetworks) {
        std::fprintf(stderr, "kel_bot: --merge: the inputs have %zu networks together, more than a figures file holds "
                             "(%zu)\n", merged.figures.networks.size(), kMaxNetworks);
        return 2;
    }
    std::optional<RunSummary> baseline;
    std::string error;
    if (!options.baselinePath.empty()) {
        baseline = readFiguresFile(options.baselinePath, error);
        if (!baseline) error = "kel_bot: --baseline cannot read " + options.baselinePath + " (" + error + ")";
    }
    if (error.empty()) {
        error = unwritableFile({{"--merge", output}, {"--junit", options.junitPath}, {"--markdown", options.markdownPath}});
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", printable(error).c_str());
        return 2;
    }
    const RunSummary* base = baseline ? &*baseline : nullptr;
    const std::vector<ThresholdResult> results = judgeThresholds(options.thresholds, merged, base);
    const int code = reportSummary(results, merged, stdout);
    bool written = writeFinalFile("--merge", output, toJson(merged));
    if (!options.junitPath.empty()) {
        written = writeFinalFile("--junit", options.junitPath,
                                 junitXml(results, static_cast<double>(merged.durationMs) / 1000.0)) && written;
    }
    if (!options.markdownPath.empty()) {
        std::optional<Comparison> comparison;
        if (base) comparison = compareRuns(*base, merged, options.baselinePath, output);
        const std::string title = "kel_bot: " + std::to_string(inputs.size()) + " figures files merged into " + output;
        written = writeFinalFile("--markdown", options.markdownPath,
                                 markdownReport(title, merged, results, comparison ? &*comparison : nullptr)) && written;
    }
    return written ? code : 2;
}

}  // namespace kel
