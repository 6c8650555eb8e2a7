#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// Arms the --drop throw 2 s from now; part of entering the world.
void armDrop(RunContext& run, BotRecord& bot, uint64_t now);

// Throwing the --drop item, moving the ground item it produced, picking up items.
void dropTick(RunContext& run, BotRecord& bot, uint64_t now);
void moveTick(RunContext& run, BotRecord& bot, uint64_t now);
void pickUpTick(RunContext& run, BotRecord& bot, uint64_t now);

// What the server says about ground items: each logs one line when the whole
// message could be read and nothing when it could not.
void onGroundItemAdded(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onGroundItemMoved(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onGroundItemRemoved(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onDropResult(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
void onTakeResult(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);

}  // namespace kel
