#include "stats/merge.h"

#include <cstdio>
#include <optional>

#include "platform/files.h"
#include "platform/replaced_file.h"
#include "stats/run_reports.h"
#include "stats/summary_json.h"

namespace kel {

int runMerge(const std::string& output, const std::vector<std::string>& inputs, const std::vector<Threshold>& thresholds) {
    RunSummary merged;
    bool first = true;
    for (const std::string& path : inputs) {
        std::string text, error;
        std::optional<RunSummary> one;
        if (readRegularFile(path, kMaxFiguresFileBytes, text, error)) one = fromJson(text, error);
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
    const std::string& out = output;
    std::string why = whyNotReplaceable(out);
    if (why.empty()) {
        const int code = reportSummary(thresholds, merged, stdout);
        why = replaceFile(out, toJson(merged), true);
        if (why.empty()) return code;
    }
    std::fprintf(stderr, "kel_bot: --merge cannot write %s (%s)\n", out.c_str(), why.c_str());
    return 2;
}

}  // namespace kel
