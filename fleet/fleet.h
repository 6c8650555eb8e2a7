#pragma once
#include "app/settings.h"

namespace kel {

// Run mode: creates the bots, runs the loop until the deadline, Ctrl+C or no
// bot left, then disconnects politely. Returns the exit code: 0, 3 when a
// --threshold failed, 2 when the figures file cannot be written.
int runFleet(const Settings& settings);

}  // namespace kel
