#pragma once

namespace kel {

// The first SIGINT sets the stop flag and lets the shutdown run; the handler is
// installed once, so a second SIGINT gets the default action and ends the process.
void installInterruptHandler();
bool stopRequested();

}  // namespace kel
