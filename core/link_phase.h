#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

// Where a bot's current link stands. A link goes Connecting -> Connected (Hello
// sent) -> Welcomed -> InWorld; a dropped link waits in Dropped and comes back
// as Connecting; a disconnect ends the bot in Finished for good.
enum class LinkPhase : uint8_t { Connecting, Connected, Welcomed, InWorld, Dropped, Finished };
inline constexpr size_t kLinkPhaseCount = static_cast<size_t>(LinkPhase::Finished) + 1;

// How many bots stand in each phase, in the order of LinkPhase.
using PhaseCounts = std::array<uint64_t, kLinkPhaseCount>;

}  // namespace kel
