#pragma once
#include <cstdint>
#include <string>

#include "core/figures.h"

namespace kel {

// kel_bot's check of its own schedule. A run whose loop fell behind measured
// kel_bot as much as the server: its times hold kel_bot's own delays. It fell
// behind when
// - of at least kMinStates PlayerStates, more than 1% went out more than
//   kMaxLatenessP99Ms after they were due (lateness p99 over 20 ms);
// - of at least kMinPasses passes of the loop, more than 10% worked longer
//   than kMaxPassWorkP90Ms, the interval between a bot's PlayerStates: the
//   loop could not serve each bot once in that time. A pass of thousands of
//   bots works longer than the 5 ms between the starts of two passes and
//   still keeps every bot's rhythm, which lateness shows;
// - in a run of at least kMinPasses periods of 5 ms, the loop made fewer
//   than one pass every kMaxMeanPassGapMs on average: it was not even given
//   the time to start them, and PlayerStates wait that long between passes.
inline constexpr uint64_t kMinStates = 1000;
inline constexpr uint64_t kMaxLatenessP99Ms = 20;
inline constexpr uint64_t kMinPasses = 200;
inline constexpr uint64_t kMaxPassWorkP90Ms = 50;
inline constexpr uint64_t kMaxMeanPassGapMs = 25;

// Empty when the figures of a run of durationMs show kel_bot kept its
// schedule; else the figure that shows it did not ("PlayerState lateness p99
// 34 ms, over 20 ms").
std::string scheduleMissed(const Figures& figures, uint64_t durationMs);

// The summary's line for a run that did not keep it, with the remedy; no newline.
std::string scheduleMissedLine(const std::string& why);
// The same line about the run of a figures file, named first ("b.json: kel_bot
// could not ..."); without a name, the line alone.
std::string scheduleMissedLine(const std::string& figuresFile, const std::string& why);

}  // namespace kel
