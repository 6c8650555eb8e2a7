#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/load_shape.h"

namespace kel {

// The written forms of a run's shape, the same in a plan and on the command
// line. Each gives nullopt and says in `why` (a short phrase) what is wrong.

// The longest duration: the run's length must fit whole seconds in an int32.
inline constexpr uint64_t kMaxDurationMs = uint64_t{2147483647} * 1000;
// The most bots a stage, a count or a max may name.
inline constexpr int64_t kMaxShapeBots = 2147483647;
// The highest arrival rate, a second.
inline constexpr double kMaxArrivalRate = 1'000'000;

// "500ms", "90s", "2m", "1h", "1m30s", "1.5m": numbers with a unit each.
std::optional<uint64_t> parseDuration(std::string_view text, std::string& why);

struct DurationRange {
    uint64_t minMs = 0, maxMs = 0;
};
// "3m-8m", or one duration for both ends.
std::optional<DurationRange> parseDurationRange(std::string_view text, std::string& why);

// "20/s", "600/m", "30/h": arrivals a second.
std::optional<double> parseRate(std::string_view text, std::string& why);

// "50%": a share above 0 and at most 1.
std::optional<double> parseShare(std::string_view text, std::string& why);

// "1000/2m,1000/10m,0/1m": TARGET/DURATION stages.
std::optional<std::vector<Stage>> parseStageList(std::string_view text, std::string& why);

// A duration as the plan would write it: "2m", "1m30s", "500ms", "0s".
std::string durationText(uint64_t ms);

}  // namespace kel
