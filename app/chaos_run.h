#pragma once
#include <string>

#include "fleet/settings.h"

namespace kel {

// Readies a run with chaos bots or a replay: draws a seed for chaos bots
// that have none (and names it on standard error, so that a run can be
// repeated), and reads the --replay log into the one bot that replays it.
// False with one line (no newline) when the log cannot be read.
bool prepareChaos(Settings& settings, std::string& error);

}  // namespace kel
