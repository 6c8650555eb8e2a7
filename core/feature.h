#pragma once
#include <cstdint>
#include <span>

#include "core/bot_record.h"
#include "core/option_row.h"
#include "core/run_context.h"
#include "protocol/reader.h"

namespace kel {

// One step of a bot's turn; true ends the turn there (the bot dropped its link).
using TurnStep = bool (*)(RunContext& run, BotRecord& bot, uint64_t now);
// A step that never ends the turn.
template <void (*Step)(RunContext&, BotRecord&, uint64_t)>
bool step(RunContext& run, BotRecord& bot, uint64_t now) {
    Step(run, bot, now);
    return false;
}

// What a feature does the moment its bot enters the world, right after the
// EnterWorld: nothing else goes out in between.
using EnterWorldWork = void (*)(RunContext& run, BotRecord& bot, uint64_t now);

// A server message of the catalogue and the handler the bot runs for it.
using MessageHandler = void (*)(RunContext& run, BotRecord& bot, MessageReader& in, uint64_t now);
struct Route {
    uint8_t type;
    MessageHandler handler;
};

// What one feature of the bot declares, in plain static tables that the
// command line, the turn, the dispatcher and the entry into the world loop
// over: a feature is its folder, its feature.h, and one line in fleet/features.h.
struct Feature {
    std::span<const OptionRow> options;        // the options of one bot it reads
    std::span<const TurnStep> steps;           // its part of every turn, in order
    std::span<const EnterWorldWork> enterWorld;
    std::span<const Route> routes;             // the server messages it handles
};

// Every feature's enter-world work, in the order of fleet/features.h. The
// fleet, which knows every feature, defines it; the world's step that sends
// the EnterWorld runs it.
void enterWorldWork(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
