#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// How a link's jitter is spread around its delay.
enum class JitterShape : uint8_t { Uniform, Normal, Pareto };

// What one direction of a link does to the datagrams that cross it, in
// netem's terms. Times in microseconds, shares in per cent.
struct PathConditions {
    uint64_t delayUs = 0;
    uint64_t jitterUs = 0;
    JitterShape shape = JitterShape::Uniform;
    double lossPercent = 0;
    double burst = 1;  // the mean run of losses, in datagrams; 1: each loss on its own
    double dupPercent = 0;
    double reorderPercent = 0;
    uint64_t rateBitsPerSecond = 0;  // 0: no cap
    uint32_t limit = 1000;           // datagrams the cap's queue holds, as netem's default

    bool impaired() const {
        return delayUs || jitterUs || lossPercent > 0 || dupPercent > 0 || reorderPercent > 0 || rateBitsPerSecond;
    }
    // Whether datagrams wait on this path, so that one can overtake others.
    bool holds() const { return delayUs || jitterUs || rateBitsPerSecond; }
    bool operator==(const PathConditions&) const = default;
};

// A bot's network: up (bot to server) and down, under the name its figures
// are grouped by (the preset, or the settings as written).
struct NetConditions {
    std::string name;
    PathConditions up, down;

    bool impaired() const { return up.impaired() || down.impaired(); }
    bool operator==(const NetConditions&) const = default;
};

// Why a --net or --net-mix text has no valid value: what the option needs,
// and the piece of the text that is not that.
struct NetSettingsError {
    std::string needs;
    std::string piece;
};

// --net NETWORK: a preset (lan, broadband, 4g, 3g, bad-wifi, far, none), KEY=VALUE
// pairs, or a preset followed by pairs that change it. Keys: delay, jitter,
// dist, loss, burst, dup, reorder, rate, limit, each also as up.KEY or
// down.KEY for one direction; a later pair overrides an earlier one.
std::optional<NetConditions> parseNetConditions(std::string_view settings, NetSettingsError& error);

// A preset's settings in the keys above ("" for none).
struct NetPreset {
    std::string_view name;
    std::string_view settings;
};
std::span<const NetPreset> netPresets();

// A share of the fleet (--net-mix PRESET:PERCENT,...) and its network.
struct NetShare {
    NetConditions conditions;
    double percent = 0;
};

// --net-mix: presets with the per cent of the fleet each takes, at most 100
// together; the rest of the fleet keeps its own --net.
std::optional<std::vector<NetShare>> parseNetMix(std::string_view text, NetSettingsError& error);

// The share that bot `index` (in the whole fleet) falls in, or shares.size()
// for the rest. It depends on the index alone, so every run and every shard
// gives a bot the same network, and any run of consecutive bots comes close
// to the asked shares (the fractional parts of index times the golden ratio
// spread evenly over [0, 1)).
size_t netShareOf(std::span<const NetShare> shares, uint64_t index);

}  // namespace kel
