#pragma once
#include <string>

#include "stats/summary.h"
#include "stats/timeline.h"

namespace kel {

// The run as one self-contained HTML page: the title (what ran) and the
// duration, the summary's figures as tables, and plots over the run's time.
// Everything is inline; the page loads nothing from anywhere. A page written
// while the run went on says first that it is cut short.
std::string htmlReport(const std::string& title, const RunSummary& summary, const Timeline& timeline);

}  // namespace kel
