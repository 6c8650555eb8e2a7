#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/figures.h"
#include "platform/process_usage.h"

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

// What took the CPUs that kel_bot may run on over a run: shares of their
// time, and kel_bot's own CPU time against the wall clock (1 = a whole core).
// And its longest pass's work (wall clock), which shows the bursts of its own
// load that an average over the run hides: one pass of 150 ms makes the
// PlayerStates of every bot late at once.
struct CpuLoad {
    double ownCores = 0;
    double others = 0;  // the busy time that was not kel_bot's
    double steal = 0;
    double idle = 0;
    uint64_t passWorkMaxMs = 0;
};
CpuLoad cpuLoad(const CpuSample& start, const CpuSample& end, uint64_t wallMs, uint64_t ticksPerSecond);

// Why a run did not keep its schedule, from its CPU load: kel_bot's loop used
// most of its core (kOwnLoadCores); or the hypervisor took a tenth of the
// CPUs' time (kStealShare); or other processes left the CPUs less idle than
// kBusyIdleShare; or a pass worked longer than the lateness allowed
// (kMaxLatenessP99Ms), its own load in bursts (a pass worked on the clock is
// long also when the process was kept from its CPU, which the two before
// tell); or none of these, and kel_bot waited (on its output, a disk).
enum class Cause { OwnLoad, Steal, OtherProcesses, Waiting };
inline constexpr double kOwnLoadCores = 0.8;
inline constexpr double kStealShare = 0.10;
inline constexpr double kBusyIdleShare = 0.20;
Cause causeOf(const CpuLoad& load);

// The summary's line for a run that did not keep it, with its cause and the
// remedy for that cause; no newline. Without a load (figures read from files)
// the cause is not known, and the remedy is the one for kel_bot's own load.
std::string scheduleMissedLine(const std::string& why, const std::optional<CpuLoad>& load = std::nullopt);
// The same line about the run of a figures file, named first ("b.json: kel_bot
// could not ..."); without a name, the line alone.
std::string scheduleMissedLineOf(const std::string& figuresFile, const std::string& why,
                                 const std::optional<CpuLoad>& load = std::nullopt);

}  // namespace kel
