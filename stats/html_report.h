#pragma once
#include <string>

#include "stats/comparison.h"
#include "stats/summary.h"
#include "stats/thresholds.h"
#include "stats/timeline.h"

namespace kel {

// The run as one self-contained HTML page: the title (what ran) and the
// duration; at the top the thresholds' verdicts and what ran (command line,
// version, server, machine); the summary's figures as tables, those of each
// network, and plots over the run's time. Everything is inline; the page
// loads nothing from anywhere; every text is escaped. A page written while
// the run went on says first that it is cut short, and its verdicts are
// those of the figures so far.
std::string htmlReport(const std::string& title, const RunSummary& summary, const Timeline& timeline,
                       const std::vector<ThresholdResult>& results = {});

// A comparison of two runs as such a page: its notes, the verdicts of the
// thresholds and both runs' setups, the table of every figure, and every
// time that either run measured as the share of its samples at or below each
// value (the figures files keep no timeline), both runs on the same axes,
// the baseline dashed.
std::string comparisonReport(const std::string& title, const Comparison& comparison, const RunSummary& base,
                             const RunSummary& current, const std::vector<ThresholdResult>& results = {});

}  // namespace kel
