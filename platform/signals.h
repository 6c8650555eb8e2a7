#pragma once

namespace kel {

// The first SIGINT (Ctrl+C) or SIGTERM (what containers and job schedulers
// send) sets the stop flag and lets the polite shutdown run; the handler then
// resets itself, so a second signal gets the default action and ends the
// process at once.
void installInterruptHandler();
bool stopRequested();

}  // namespace kel
