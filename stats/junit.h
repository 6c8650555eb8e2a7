#pragma once
#include <string>
#include <vector>

#include "stats/thresholds.h"

namespace kel {

// The thresholds of a run, a merge or a comparison as JUnit XML, which CI
// systems read: one test suite, one test case a threshold, named by its
// expression, with the measured value and the baseline's (for a change) as
// properties and in its output, and a failure saying why. No thresholds: a
// suite of no tests. `seconds` is the run's length.
std::string junitXml(const std::vector<ThresholdResult>& results, double seconds);

}  // namespace kel
