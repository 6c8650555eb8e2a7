#pragma once
#include <string>

#include "stats/report_options.h"

namespace kel {

// kel_bot --compare BASE CURRENT: the table of every figure of two figures
// files (stats/comparison.h) on standard output, as --merge prints its
// summary; the thresholds judged on CURRENT, their changes against BASE, the
// failures on standard error; --junit, --markdown and --report (the page of
// the comparison) written. Returns the exit code: 0, 2 when a file cannot be
// read or written, 3 when a threshold failed.
int runCompare(const std::string& base, const std::string& current, const ReportOptions& options);

}  // namespace kel
