#pragma once
#include <string>
#include <vector>

#include "stats/report_options.h"

namespace kel {

// kel_bot --merge OUT IN...: adds up the figures files of several runs
// (counters summed, histogram buckets added; percentiles come from the merged
// buckets, never from averaging), writes OUT and prints the merged summary.
// Inputs are regular files of at most kMaxFiguresFileBytes; those written
// while their run went on are merged too, and named on standard error. The
// thresholds apply to the merged figures (changes against --baseline), and
// --junit and --markdown write them. Returns the exit code: 0, 2 when a file
// cannot be read or written, 3 when a threshold failed.
int runMerge(const std::string& output, const std::vector<std::string>& inputs, const ReportOptions& options);

}  // namespace kel
