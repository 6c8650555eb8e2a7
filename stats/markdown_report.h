#pragma once
#include <string>
#include <vector>

#include "stats/comparison.h"
#include "stats/summary.h"
#include "stats/thresholds.h"

namespace kel {

// A run, a merge or a comparison as Markdown tables (pipe tables, as CI
// systems' summary pages show them): the thresholds when there are any, the
// comparison when there is one, then the summary's counts and times. Text
// from outside (the title, file names) is escaped, so that it shows as
// written and cannot make markup.
std::string markdownReport(const std::string& title, const RunSummary& summary,
                           const std::vector<ThresholdResult>& results, const Comparison* comparison);

}  // namespace kel
