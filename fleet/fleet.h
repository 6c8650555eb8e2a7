#pragma once
#include <string>

#include "fleet/settings.h"

namespace kel {

// Run mode: creates the bots, runs the loop until the deadline, Ctrl+C or no
// bot left, then disconnects politely. Returns the exit code: 0, 3 when a
// --threshold failed, 2 when the figures file cannot be written.
// With a tie, the run is one shard of a coordinated run (kel_bot --join):
// it starts at the common start, sends its figures and obeys the coordinator.
class ShardTie;
int runFleet(const Settings& settings, ShardTie* tie = nullptr);

// "kel_bot 0.1.87-alpha: 3 bot(s) -> 127.0.0.1:28970, 60 s (--help = options)\n"
std::string bannerText(const Settings& settings);

}  // namespace kel
