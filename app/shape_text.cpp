#include "app/shape_text.h"

#include <charconv>
#include <cmath>

namespace kel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number at the front of the text (digits, then maybe a
// fraction): no sign, no exponent. Moves the text past it.
std::optional<double> takeNumber(std::string_view& text) {
    size_t end = 0;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end == 0) return std::nullopt;
    if (end < text.size() && text[end] == '.') {
        const size_t fraction = ++end;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end == fraction) return std::nullopt;
    }
    double value = 0;
    if (std::from_chars(text.data(), text.data() + end, value).ec != std::errc()) return std::nullopt;
    text.remove_prefix(end);
    return value;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

constexpr const char* kDurationForms = "a duration such as 500ms, 90s, 2m, 1h or 1m30s";

}  // namespace

std::optional<uint64_t> parseDuration(std::string_view text, std::string& why) {
    const std::string_view whole = text;
    if (text.empty()) {
        why = std::string("an empty text is not ") + kDurationForms;
        return std::nullopt;
    }
    double ms = 0;
    while (!text.empty()) {
        const std::optional<double> number = takeNumber(text);
        double unitMs = 0;
        if (text.substr(0, 2) == "ms") {
            unitMs = 1;
            text.remove_prefix(2);
        } else if (!text.empty() && (text[0] == 's' || text[0] == 'm' || text[0] == 'h')) {
            unitMs = text[0] == 's' ? 1000 : text[0] == 'm' ? 60'000 : 3'600'000;
            text.remove_prefix(1);
        }
        if (!number || unitMs == 0) {
            why = quoted(whole) + " is not " + kDurationForms;
            return std::nullopt;
        }
        ms += *number * unitMs;
    }
    if (ms > static_cast<double>(kMaxDurationMs)) {
        why = quoted(whole) + " is longer than 2147483647 s";
        return std::nullopt;
    }
    return static_cast<uint64_t>(std::llround(ms));
}

std::optional<DurationRange> parseDurationRange(std::string_view text, std::string& why) {
    const size_t dash = text.find('-');
    const std::optional<uint64_t> low = parseDuration(text.substr(0, dash), why);
    if (!low) return std::nullopt;
    if (dash == std::string_view::npos) return DurationRange{*low, *low};
    const std::optional<uint64_t> high = parseDuration(text.substr(dash + 1), why);
    if (!high) return std::nullopt;
    if (*high < *low) {
        why = quoted(text) + " ends before it begins";
        return std::nullopt;
    }
    return DurationRange{*low, *high};
}

std::optional<double> parseRate(std::string_view text, std::string& why) {
    const std::string_view whole = text;
    const std::optional<double> number = takeNumber(text);
    double perSecond = 0;
    if (text == "/s") perSecond = 1;
    if (text == "/m") perSecond = 1.0 / 60;
    if (text == "/h") perSecond = 1.0 / 3600;
    if (!number || perSecond == 0) {
        why = quoted(whole) + " is not a rate such as 20/s, 600/m or 30/h";
        return std::nullopt;
    }
    if (*number * perSecond > kMaxArrivalRate) {
        why = quoted(whole) + " is more than 1000000/s";
        return std::nullopt;
    }
    return *number * perSecond;
}

std::optional<double> parseShare(std::string_view text, std::string& why) {
    const std::string_view whole = text;
    const std::optional<double> number = takeNumber(text);
    if (!number || text != "%") {
        why = quoted(whole) + " is not a share such as 50%";
        return std::nullopt;
    }
    if (*number <= 0 || *number > 100) {
        why = quoted(whole) + " is not a share above 0% and at most 100%";
        return std::nullopt;
    }
    return *number / 100;
}

std::optional<std::vector<Stage>> parseStageList(std::string_view text, std::string& why) {
    std::vector<Stage> stages;
    uint64_t totalMs = 0;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const size_t slash = piece.find('/');
        int64_t target = -1;
        const std::string_view number = piece.substr(0, slash);
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), target);
        if (slash == std::string_view::npos || number.empty() || !isDigit(number[0]) ||
            end != number.data() + number.size() || ec != std::errc() || target > kMaxShapeBots) {
            why = quoted(piece) + " is not TARGET/DURATION (bots from 0 to 2147483647, then a duration)";
            return std::nullopt;
        }
        const std::optional<uint64_t> over = parseDuration(piece.substr(slash + 1), why);
        if (!over) return std::nullopt;
        totalMs += *over;
        if (totalMs > kMaxDurationMs) {
            why = "the stages last longer than 2147483647 s";
            return std::nullopt;
        }
        stages.push_back({target, *over});
        if (comma == std::string_view::npos) return stages;
        start = comma + 1;
    }
}

std::string durationText(uint64_t ms) {
    if (ms == 0) return "0s";
    std::string text;
    const uint64_t hours = ms / 3'600'000, minutes = ms / 60'000 % 60, seconds = ms / 1000 % 60, rest = ms % 1000;
    if (hours) text += std::to_string(hours) + "h";
    if (minutes) text += std::to_string(minutes) + "m";
    if (seconds) text += std::to_string(seconds) + "s";
    if (rest) text += std::to_string(rest) + "ms";
    return text;
}

}  // namespace kel
