#pragma once
#include <cstdint>

#include "core/bot_record.h"
#include "core/request_kind.h"
#include "core/run_context.h"

namespace kel {

// How long the server's answers take (docs/figures.md). A request is noted in
// the pass that handed it to ENet and settled in the pass that dispatched its
// answer, both by that pass's `now`: the times have the loop's resolution of
// one pass (5 ms), and a bot's socket is read in the pass after data arrived.

// A request still waiting when its link or the run ends counts as unanswered
// when it was sent longer ago than this, else as still waiting.
inline constexpr uint64_t kUnansweredAfterMs = 5000;

// The bot handed a request to its link and waits for the answer; `key` is
// what the answer names (0 where it names nothing of the request's).
void awaitAnswer(RunContext& run, BotRecord& bot, Request kind, uint64_t now, uint32_t key = 0);
// An answer came to the oldest waiting request of its kind, or to the oldest
// with its key. A message that no request waits for answers nothing.
void answered(RunContext& run, BotRecord& bot, Request kind, uint64_t now);
void answeredKey(RunContext& run, BotRecord& bot, Request kind, uint32_t key, uint64_t now);
// The bot's link ends, or the run does: no answer comes to what still waits.
void endWaiting(RunContext& run, BotRecord& bot, uint64_t now);

}  // namespace kel
