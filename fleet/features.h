#pragma once
#include "chaos/feature.h"
#include "coop/feature.h"
#include "identity/feature.h"
#include "world/feature.h"

namespace kel {

// Every feature of the bot, each declared in its own folder's feature.h.
inline constexpr Feature kFeatures[] = {kCoopFeature, kIdentityFeature, kWorldFeature, kChaosFeature};

}  // namespace kel
