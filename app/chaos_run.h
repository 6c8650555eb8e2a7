#pragma once
#include <string>

#include "fleet/settings.h"

namespace kel {

// Readies a run with chaos bots or a replay: draws a seed for chaos bots
// that have none (and names it on standard error, so that a run can be
// repeated), and reads the --replay log into the one bot that replays it
// (and, for --replay-shrink, keeps its text in settings.replayLog).
// False with one line (no newline) when the log cannot be read.
bool prepareChaos(Settings& settings, std::string& error);

// kel_bot --replay LOG --replay-shrink OUT --replay-server CMD: for each try
// a fresh server from CMD and a kel_bot that replays a prefix of LOG to it,
// until OUT holds the shortest prefix that kills the server. The exit code:
// 0 when OUT is written, 1 when no prefix killed it or a try went wrong.
int runReplayShrink(const Settings& settings);

}  // namespace kel
