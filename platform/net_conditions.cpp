#include "platform/net_conditions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kel {
namespace {

// Published measurements, rounded (README: "Bad networks on purpose"). Delays
// are one way: a link's round trip is twice its delay.
constexpr std::array<NetPreset, 7> kPresets = {{
    {"lan", ""},
    {"broadband", "delay=10ms,jitter=2ms,loss=0.1%,down.rate=100mbit,up.rate=20mbit"},
    {"4g", "delay=25ms,jitter=8ms,dist=normal,loss=0.5%,down.rate=20mbit,up.rate=8mbit"},
    {"3g", "delay=60ms,jitter=20ms,dist=normal,loss=1%,down.rate=2mbit,up.rate=384kbit"},
    {"bad-wifi", "delay=5ms,jitter=15ms,dist=pareto,loss=3%,burst=3,reorder=0.5%,dup=0.1%"},
    {"far", "delay=120ms,jitter=5ms,dist=normal,loss=0.5%"},
    {"none", ""},
}};

constexpr uint64_t kMaxDelayUs = 60'000'000;
constexpr uint64_t kMaxRate = 100'000'000'000;  // 100 gbit
constexpr double kMaxBurst = 1000;
constexpr uint32_t kMaxLimit = 100'000;

const NetPreset* findPreset(std::string_view name) {
    for (const NetPreset& p : kPresets) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0;;) {
        const size_t cut = text.find(separator, start);
        pieces.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
        if (cut == std::string_view::npos) return pieces;
        start = cut + 1;
    }
}

// A non-negative decimal number and the unit after it.
bool numberAndUnit(std::string_view text, double& number, std::string_view& unit) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end == text.data() || !std::isfinite(number) || number < 0) return false;
    unit = text.substr(static_cast<size_t>(end - text.data()));
    return true;
}

bool readTime(std::string_view text, uint64_t& us) {
    double n = 0;
    std::string_view unit;
    if (!numberAndUnit(text, n, unit)) return false;
    double scale = 0;
    if (unit == "us") scale = 1;
    if (unit == "ms") scale = 1e3;
    if (unit == "s") scale = 1e6;
    if (scale == 0 || n * scale > static_cast<double>(kMaxDelayUs)) return false;
    us = static_cast<uint64_t>(std::llround(n * scale));
    return true;
}

bool readPercent(std::string_view text, double& percent) {
    double n = 0;
    std::string_view unit;
    if (!numberAndUnit(text, n, unit) || unit != "%" || n > 100) return false;
    percent = n;
    return true;
}

// tc's units: bit, kbit, mbit and gbit count bits, bps, kbps, mbps and gbps
// bytes, each a second; k is 1000.
bool readRate(std::string_view text, uint64_t& bitsPerSecond) {
    double n = 0;
    std::string_view unit;
    if (!numberAndUnit(text, n, unit)) return false;
    constexpr std::pair<std::string_view, double> kUnits[] = {
        {"bit", 1},    {"kbit", 1e3},  {"mbit", 1e6},  {"gbit", 1e9},
        {"bps", 8},    {"kbps", 8e3},  {"mbps", 8e6},  {"gbps", 8e9},
    };
    for (const auto& [name, scale] : kUnits) {
        if (unit != name) continue;
        const double bits = n * scale;
        if (bits < 1 || bits > static_cast<double>(kMaxRate)) return false;
        bitsPerSecond = static_cast<uint64_t>(std::llround(bits));
        return true;
    }
    return false;
}

struct Key {
    std::string_view name;
    const char* needs;
    bool (*apply)(std::string_view value, PathConditions& path);
};

const std::array<Key, 9> kKeys = {{
    {"delay", "a time from 0 to 60s such as 80ms",
     [](std::string_view v, PathConditions& p) { return readTime(v, p.delayUs); }},
    {"jitter", "a time from 0 to 60s such as 20ms",
     [](std::string_view v, PathConditions& p) { return readTime(v, p.jitterUs); }},
    {"dist", "uniform, normal or pareto",
     [](std::string_view v, PathConditions& p) {
         if (v == "uniform") p.shape = JitterShape::Uniform;
         else if (v == "normal") p.shape = JitterShape::Normal;
         else if (v == "pareto") p.shape = JitterShape::Pareto;
         else return false;
         return true;
     }},
    {"loss", "a share from 0% to 100% such as 2%",
     [](std::string_view v, PathConditions& p) { return readPercent(v, p.lossPercent); }},
    {"burst", "a mean run of losses from 1 to 1000 datagrams such as 4",
     [](std::string_view v, PathConditions& p) {
         double n = 0;
         std::string_view unit;
         if (!numberAndUnit(v, n, unit) || !unit.empty() || n < 1 || n > kMaxBurst) return false;
         p.burst = n;
         return true;
     }},
    {"dup", "a share from 0% to 100% such as 0.1%",
     [](std::string_view v, PathConditions& p) { return readPercent(v, p.dupPercent); }},
    {"reorder", "a share from 0% to 100% such as 1%",
     [](std::string_view v, PathConditions& p) { return readPercent(v, p.reorderPercent); }},
    {"rate", "a rate such as 256kbit or 1mbit (bit, kbit, mbit, gbit, bps, kbps, mbps, gbps)",
     [](std::string_view v, PathConditions& p) { return readRate(v, p.rateBitsPerSecond); }},
    {"limit", "a whole number of datagrams from 1 to 100000",
     [](std::string_view v, PathConditions& p) {
         uint32_t n = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
         if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > kMaxLimit) return false;
         p.limit = n;
         return true;
     }},
}};

constexpr const char* kNeedsKey =
    "KEY=VALUE with a key delay, jitter, dist, loss, burst, dup, reorder, rate or limit (also up.KEY or down.KEY)";
constexpr const char* kNeedsPreset =
    "a preset (lan, broadband, 4g, 3g, bad-wifi, far, none) or KEY=VALUE pairs";

bool fail(NetSettingsError& error, std::string needs, std::string_view piece) {
    error.needs = std::move(needs);
    error.piece = piece;
    return false;
}

// One KEY=VALUE item, applied to one direction or both.
bool applyItem(std::string_view item, NetConditions& net, NetSettingsError& error) {
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) return fail(error, kNeedsKey, item);
    std::string_view key = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);
    PathConditions* paths[2] = {&net.up, &net.down};
    size_t count = 2;
    if (key.starts_with("up.")) {
        key.remove_prefix(3);
        count = 1;
    } else if (key.starts_with("down.")) {
        key.remove_prefix(5);
        paths[0] = &net.down;
        count = 1;
    }
    for (const Key& k : kKeys) {
        if (k.name != key) continue;
        for (size_t i = 0; i < count; ++i) {
            if (!k.apply(value, *paths[i])) return fail(error, k.needs, item);
        }
        return true;
    }
    return fail(error, kNeedsKey, item);
}

// What no single item can tell: losses that runs of `burst` cannot give, and
// reordering on a path where nothing waits to be overtaken.
bool checkPath(const PathConditions& path, std::string_view settings, NetSettingsError& error) {
    if (path.lossPercent < 100 && path.burst > 1) {
        const double most = 100 * path.burst / (path.burst + 1);
        if (path.lossPercent > most) {
            char text[120];
            std::snprintf(text, sizeof text, "a loss that runs of %g datagrams can give (at most %.1f%%)", path.burst,
                          most);
            return fail(error, text, settings);
        }
    }
    if (path.reorderPercent > 0 && !path.holds()) {
        return fail(error, "a delay, jitter or rate on each path that reorders, for a datagram to overtake", settings);
    }
    return true;
}

}  // namespace

std::span<const NetPreset> netPresets() { return kPresets; }

std::optional<NetConditions> parseNetConditions(std::string_view settings, NetSettingsError& error) {
    NetConditions net;
    net.name = settings;
    const std::vector<std::string_view> items = split(settings, ',');
    size_t first = 0;
    if (items[0].find('=') == std::string_view::npos) {
        const NetPreset* preset = findPreset(items[0]);
        if (!preset) {
            fail(error, kNeedsPreset, items[0]);
            return std::nullopt;
        }
        for (std::string_view item : split(preset->settings, ',')) {
            if (!item.empty()) applyItem(item, net, error);
        }
        first = 1;
    }
    for (size_t i = first; i < items.size(); ++i) {
        if (!applyItem(items[i], net, error)) return std::nullopt;
    }
    if (!checkPath(net.up, settings, error) || !checkPath(net.down, settings, error)) return std::nullopt;
    return net;
}

std::optional<std::vector<NetShare>> parseNetMix(std::string_view text, NetSettingsError& error) {
    constexpr const char* kNeeds = "PRESET:PERCENT,... such as broadband:70,4g:20,bad-wifi:10";
    std::vector<NetShare> shares;
    double sum = 0;
    for (std::string_view item : split(text, ',')) {
        const size_t colon = item.rfind(':');
        if (colon == std::string_view::npos) {
            fail(error, kNeeds, item);
            return std::nullopt;
        }
        std::string_view amount = item.substr(colon + 1);
        if (amount.ends_with('%')) amount.remove_suffix(1);
        double percent = 0;
        std::string_view unit;
        if (!numberAndUnit(amount, percent, unit) || !unit.empty() || percent > 100) {
            fail(error, kNeeds, item);
            return std::nullopt;
        }
        const std::string_view name = item.substr(0, colon);
        if (!findPreset(name)) {
            fail(error, kNeedsPreset, name);
            return std::nullopt;
        }
        NetSettingsError unused;
        shares.push_back({*parseNetConditions(name, unused), percent});
        sum += percent;
    }
    if (sum > 100 + 1e-9) {
        fail(error, "shares that add up to 100 at most", text);
        return std::nullopt;
    }
    return shares;
}

size_t netShareOf(std::span<const NetShare> shares, uint64_t index) {
    constexpr double kGolden = 0.6180339887498949;
    const double position = std::fmod(static_cast<double>(index) * kGolden, 1.0) * 100.0;
    double upTo = 0;
    for (size_t i = 0; i < shares.size(); ++i) {
        upTo += shares[i].percent;
        if (position < upTo) return i;
    }
    return shares.size();
}

}  // namespace kel
