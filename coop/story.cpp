#include "coop/story.h"

namespace kel {

// The co-op script is not played yet: a bot in a started co-op game only walks.
void startStoryTimeline(RunContext&, BotRecord&) {}
void storyStep(RunContext&, BotRecord&, uint64_t) {}

}  // namespace kel
