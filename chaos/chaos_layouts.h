#pragma once
#include "chaos/faults.h"

namespace kel {

// Every layout of the catalogue, the bot's messages and the server's, for
// the chaos bots to bend: a message added to the catalogue is in it.
const ChaosLayouts& chaosLayouts();

}  // namespace kel
