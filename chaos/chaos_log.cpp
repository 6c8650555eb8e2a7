#include "chaos/chaos_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/chaos_fault.h"
#include "platform/format.h"
#include "protocol/digest.h"

namespace kel {
namespace {

// Links that all end within this time ended at once.
constexpr uint64_t kAtOnceMs = 2000;

std::string jsonText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            out += format("\\u%04x", u);
        } else {
            out += c;
        }
    }
    return out;
}

// The value after "key": in a line of our own format; empty when it is missing.
std::string_view valueOf(std::string_view line, std::string_view key) {
    const std::string needle = "\"" + std::string(key) + "\":";
    const size_t at = line.find(needle);
    if (at == std::string_view::npos) return {};
    std::string_view rest = line.substr(at + needle.size());
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        return rest.substr(0, rest.find('"'));
    }
    return rest.substr(0, rest.find_first_of(",}"));
}

bool number(std::string_view text, uint64_t max, uint64_t& out) {
    if (text.empty()) return false;
    out = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<uint64_t>(c - '0');
        if (out > max) return false;
    }
    return true;
}

bool hexBytes(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

}  // namespace

std::string chaosLogLine(const std::string& bot, const std::string& why, uint64_t ms, const SentMessage& m) {
    const char* fault = m.fault >= 0 && static_cast<size_t>(m.fault) < kFaultKinds ? kFaultNames[static_cast<size_t>(m.fault)] : "";
    return format(R"({"bot":"%s","why":"%s","ms":%llu,"channel":%u,"flags":%u,"fault":"%s","hex":"%s"})",
                  jsonText(bot).c_str(), jsonText(why).c_str(), static_cast<unsigned long long>(ms),
                  static_cast<unsigned>(m.channel), static_cast<unsigned>(m.flags), fault,
                  toHex(m.bytes.data(), m.bytes.size()).c_str());
}

bool parseChaosLog(const std::string& text, std::vector<ReplayMessage>& out, std::string& error) {
    out.clear();
    size_t start = 0;
    for (size_t lineNumber = 1; start < text.size(); ++lineNumber) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        ReplayMessage m;
        uint64_t channel = 0, flags = 0;
        const char* wrong = !number(valueOf(line, "ms"), UINT64_MAX / 2, m.ms)        ? "no time (\"ms\")"
                            : !number(valueOf(line, "channel"), 2, channel)            ? "no channel from 0 to 2"
                            : !number(valueOf(line, "flags"), 255, flags)              ? "no packet flags"
                            : !hexBytes(valueOf(line, "hex"), m.bytes)                 ? "no message (\"hex\")"
                                                                                        : nullptr;
        if (wrong) {
            error = "line " + std::to_string(lineNumber) + ": " + wrong;
            return false;
        }
        m.channel = static_cast<uint8_t>(channel);
        m.flags = static_cast<uint8_t>(flags);
        out.push_back(std::move(m));
    }
    if (out.empty()) error = "no messages in it";
    return !out.empty();
}

ChaosWatch::~ChaosWatch() {
    if (file_) std::fclose(file_);
}

bool ChaosWatch::open(std::string& error) {
    if (path_.empty()) return true;
    file_ = std::fopen(path_.c_str(), "w");
    if (!file_) error = "kel_bot: cannot write the chaos log " + path_ + " (" + std::strerror(errno) + ")";
    return file_ != nullptr;
}

void ChaosWatch::report(BotRecord& bot, uint64_t now) {
    ChaosState& chaos = bot.chaos;
    chaos.reported = true;
    const std::string why = "the server ended its link";
    if (!file_) {
        std::fprintf(stderr, "kel_bot: the server ended chaos bot %s's link at %.1f s (--chaos-log FILE keeps its last messages)\n",
                     bot.name.c_str(), static_cast<double>(now - startMs_) / 1000.0);
        return;
    }
    for (size_t i = 0; i < chaos.recentCount; ++i) {
        const SentMessage& m = chaos.recentAt(i);
        std::fprintf(file_, "%s\n", chaosLogLine(bot.name, why, m.ms - startMs_, m).c_str());
    }
    std::fflush(file_);
    std::fprintf(stderr, "kel_bot: the server ended chaos bot %s's link at %.1f s; its last %zu messages before the server fell silent are in %s "
                 "(kel_bot --replay %s sends them again)\n",
                 bot.name.c_str(), static_cast<double>(now - startMs_) / 1000.0, chaos.recentCount, path_.c_str(),
                 path_.c_str());
}

void ChaosWatch::pass(std::vector<BotRecord>& bots, uint64_t now) {
    size_t up = 0;
    for (BotRecord& bot : bots) {
        // A bot that left the run (its session or stage ended) said goodbye
        // itself: the server ended nothing, and its silence says nothing.
        if (bot.leftRun) {
            bot.chaos.lastHeardMs = 0;
            bot.chaos.linkUp = false;
            continue;
        }
        const bool linkUp = bot.connected();
        up += linkUp ? 1 : 0;
        if (linkUp) bot.chaos.lastHeardMs = bot.link.lastHeardMs;
        if (bot.chaos.linkUp && !linkUp) bot.chaos.linkEndedMs = now;
        if (bot.chaos.linkUp && bot.finished() && !bot.chaos.reported) {
            if (bot.chaotic()) report(bot, now);
            if (!bot.settings->replay.empty()) {
                bot.chaos.reported = true;
                std::fprintf(stderr, "kel_bot: the server ended the replaying bot's link after %zu of %zu messages\n",
                             bot.chaos.replayed, bot.settings->replay.size());
            }
        }
        bot.chaos.linkUp = linkUp;
    }
    if (up > 0 || allLostSaid_) return;
    // ENet gives each link up after its own timeout, seconds apart and
    // seconds after the silence began; a server that died fell silent to
    // every bot at once. Both times are said.
    uint64_t first = UINT64_MAX, last = 0, firstEnd = UINT64_MAX, lastEnd = 0;
    size_t silent = 0;
    for (const BotRecord& bot : bots) {
        if (bot.chaos.lastHeardMs == 0) continue;
        ++silent;
        first = std::min(first, bot.chaos.lastHeardMs);
        last = std::max(last, bot.chaos.lastHeardMs);
        firstEnd = std::min(firstEnd, bot.chaos.linkEndedMs);
        lastEnd = std::max(lastEnd, bot.chaos.linkEndedMs);
    }
    if (silent < 2 || last - first > kAtOnceMs) return;
    allLostSaid_ = true;
    const auto seconds = [&](uint64_t ms) { return static_cast<double>(ms - startMs_) / 1000.0; };
    std::fprintf(stderr,
                 "kel_bot: every bot lost its link, at %.1f to %.1f s; the server fell silent to all of them within "
                 "%.0f s, at %.1f s: did the server die?\n",
                 seconds(firstEnd), seconds(lastEnd), static_cast<double>(kAtOnceMs) / 1000.0, seconds(last));
}

}  // namespace kel
