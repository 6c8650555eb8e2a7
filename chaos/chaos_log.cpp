#include "chaos/chaos_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/chaos_fault.h"
#include "platform/format.h"
#include "platform/terminal_text.h"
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

// One line of a chaos log, read as the JSON library reads it (any spacing,
// any order of keys) into what a replay needs. A line is one flat object:
// an array or an object inside it stops the reading, so no line can nest
// deeper than that.
class LineReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<uint64_t> ms, channel, flags;
    std::optional<std::string> hex;
    bool nested = false;
    size_t errorAt = 0;

    bool start_object(std::size_t) override { return !(nested = depth_++ > 0); }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override {
        nested = true;
        return false;
    }
    bool end_array() override { return true; }
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (key_ == "ms") ms = value;
        if (key_ == "channel") channel = value;
        if (key_ == "flags") flags = value;
        return true;
    }
    // A negative or fractional time, channel or flags is none.
    bool number_integer(number_integer_t) override { return forget(); }
    bool number_float(number_float_t, const string_t&) override { return forget(); }
    bool null() override { return forget(); }
    bool boolean(bool) override { return forget(); }
    bool binary(binary_t&) override { return forget(); }
    bool string(string_t& text) override {
        if (key_ == "hex") {
            hex = std::move(text);
        } else {
            forget();
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        errorAt = position;
        return false;
    }

private:
    bool forget() {
        if (key_ == "ms") ms.reset();
        if (key_ == "channel") channel.reset();
        if (key_ == "flags") flags.reset();
        if (key_ == "hex") hex.reset();
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

bool hexBytes(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    out.clear();
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// What is wrong with one line of a log, or "" when it is a message.
std::string readLine(std::string_view line, ReplayMessage& m) {
    if (line.size() > kChaosLogLineMax) return format("longer than %zu bytes", kChaosLogLineMax);
    LineReader r;
    if (!nlohmann::json::sax_parse(line, &r)) {
        if (r.nested) return "an array or object where a text or number belongs (a line is one JSON object of texts and numbers)";
        return format("not JSON (at byte %zu)", r.errorAt);
    }
    if (!r.ms) return "no time (\"ms\")";
    if (!r.channel || *r.channel > 2) return "no channel from 0 to 2";
    if (!r.flags || *r.flags > 255) return "no packet flags";
    if (r.hex && r.hex->size() / 2 > kMaxPacketSize) return format("a message (\"hex\") of more than %zu bytes", kMaxPacketSize);
    if (!r.hex || !hexBytes(*r.hex, m.bytes)) return "no message (\"hex\")";
    m.ms = *r.ms;
    m.channel = static_cast<uint8_t>(*r.channel);
    m.flags = static_cast<uint8_t>(*r.flags);
    return {};
}

}  // namespace

std::string chaosLogLine(const std::string& bot, const std::string& why, uint64_t ms, const SentMessage& m) {
    const char* fault = m.fault >= 0 && static_cast<size_t>(m.fault) < kFaultKinds ? kFaultNames[static_cast<size_t>(m.fault)] : "";
    return format(R"({"bot":"%s","why":"%s","ms":%llu,"channel":%u,"flags":%u,"fault":"%s","hex":"%s"})",
                  jsonText(bot).c_str(), jsonText(why).c_str(), static_cast<unsigned long long>(ms),
                  static_cast<unsigned>(m.channel), static_cast<unsigned>(m.flags), fault,
                  toHex(m.bytes.data(), m.bytes.size()).c_str());
}

std::vector<ChaosLogLine> chaosLogLines(std::string_view text) {
    std::vector<ChaosLogLine> lines;
    size_t start = 0;
    for (size_t number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) lines.push_back({number, line});
    }
    return lines;
}

bool parseChaosLog(const std::string& text, std::vector<ReplayMessage>& out, std::string& error) {
    out.clear();
    for (const auto& [lineNumber, line] : chaosLogLines(text)) {
        ReplayMessage m;
        std::string wrong = readLine(line, m);
        if (wrong.empty() && !out.empty()) {
            // A log of several bots goes back in time between them: no pause there.
            const ReplayMessage& before = out.back();
            const uint64_t pause = m.ms > before.ms ? m.ms - before.ms : 0;
            if (pause > kReplaySpanMaxMs - before.atMs) {
                wrong = format("its pause makes the replay longer than %llu s, the most a replay lasts",
                               static_cast<unsigned long long>(kReplaySpanMaxMs / 1000));
            }
            m.atMs = before.atMs + pause;
        }
        if (!wrong.empty()) {
            error = "line " + std::to_string(lineNumber) + ": " + wrong;
            return false;
        }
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
    if (!file_) error = "kel_bot: cannot write the chaos log " + printable(path_) + " (" + std::strerror(errno) + ")";
    return file_ != nullptr;
}

void ChaosWatch::writeFailed(const std::string& what) {
    std::fprintf(stderr, "kel_bot: %scannot write the chaos log %s (%s)\n", what.c_str(), printable(path_).c_str(),
                 std::strerror(errno ? errno : EIO));
    writeFailed_ = true;
}

void ChaosWatch::report(BotRecord& bot, uint64_t now) {
    ChaosState& chaos = bot.chaos;
    chaos.reported = true;
    const std::string why = "the server ended its link";
    const double at = static_cast<double>(now - startMs_) / 1000.0;
    if (!file_) {
        std::fprintf(stderr, "kel_bot: the server ended chaos bot %s's link at %.1f s (--chaos-log FILE keeps its last messages)\n",
                     bot.name.c_str(), at);
        return;
    }
    // Every write is checked, and the flush that puts the lines on the disk:
    // a full disk refuses only that.
    errno = 0;
    bool written = true;
    for (size_t i = 0; i < chaos.recentCount && written; ++i) {
        const SentMessage& m = chaos.recentAt(i);
        written = std::fprintf(file_, "%s\n", chaosLogLine(bot.name, why, m.ms - startMs_, m).c_str()) >= 0;
    }
    if (!written || std::fflush(file_) != 0) {
        writeFailed(format("the server ended chaos bot %s's link at %.1f s; its last messages are lost: ", bot.name.c_str(), at));
        return;
    }
    std::fprintf(stderr, "kel_bot: the server ended chaos bot %s's link at %.1f s; its last %zu messages before the server fell silent are in %s "
                 "(kel_bot --replay %s sends them again)\n",
                 bot.name.c_str(), at, chaos.recentCount, printable(path_).c_str(), printable(path_).c_str());
}

void ChaosWatch::reportReplay(const BotRecord& bot, uint64_t now) {
    const ChaosState& chaos = bot.chaos;
    const std::vector<ReplayMessage>& replay = bot.settings->chaos.replay;
    // A live server acknowledges within a round trip and ENet pings it twice
    // a second: a link that ends after a silence this long was given up.
    replayServerDied_ = chaos.replayStartMs != 0 && now - chaos.replayHeardMs >= kTimeoutSilenceMs;
    std::string acked = "; it acknowledged none of them";
    if (chaos.replayAcked > 0) {
        const ReplayMessage& m = replay[chaos.replayAcked - 1];
        acked = format("; the last it acknowledged was message %zu (type %u, %zu bytes, channel %u)", chaos.replayAcked,
                       static_cast<unsigned>(m.bytes[0]), m.bytes.size(), static_cast<unsigned>(m.channel));
        const auto after = std::count_if(chaos.replayWaiting.begin(), chaos.replayWaiting.end(),
                                         [&](const ReplayWaiting& w) { return w.index >= chaos.replayAcked; });
        if (after > 0) acked += format(", none of the %zu reliable ones sent after it", static_cast<size_t>(after));
    }
    std::fprintf(stderr, replayServerDied_ ? kReplayFellSilentFormat : kReplayLinkEndedFormat, chaos.replayed, replay.size(),
                 acked.c_str());
}

int ChaosWatch::finish() {
    if (file_) {
        errno = 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed && !writeFailed_) writeFailed("");
    }
    return replayServerDied_ ? 3 : writeFailed_ ? 1 : 0;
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
            if (!bot.settings->chaos.replay.empty()) {
                bot.chaos.reported = true;
                reportReplay(bot, now);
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
