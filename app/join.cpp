// The shard's side of joining a coordinated run (kel_bot --join HOST:PORT).
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/command_line.h"
#include "app/coordinator.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "protocol/version.h"

namespace kel {
namespace {

using nlohmann::json;

// A shard may start before its coordinator (pods start in any order): it
// tries for this long, as long as a coordinator waits for its shards by default.
constexpr uint64_t kConnectForMs = 60000;
constexpr uint32_t kConnectRetryMs = 500;
// The round trips measured at joining; the lowest gives the clock offset.
constexpr int kPings = 8;
// Tests set it to run a shard whose clock is off by that many milliseconds.
constexpr const char* kClockOffsetVariable = "KEL_BOT_TEST_CLOCK_OFFSET_MS";

int64_t testClockOffset() {
    const char* text = std::getenv(kClockOffsetVariable);
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

// The next message, waiting while the link lives; nullopt when it is gone or Ctrl+C.
std::optional<json> nextMessage(MessageChannel& channel) {
    while (!stopRequested()) {
        for (const MessageChannel::Event& e : channel.service(10)) {
            if (e.kind == MessageChannel::Event::Kind::Gone) return std::nullopt;
            if (e.kind != MessageChannel::Event::Kind::Message) continue;
            json m = json::parse(e.text, nullptr, false);
            if (m.is_object()) return m;
        }
    }
    return std::nullopt;
}

// The plan as the coordinator read it, in a file of this shard's, in place of the path.
bool placePlan(std::vector<std::string>& words, const std::string& plan, std::string& error) {
    if (plan.empty()) return true;
    char path[] = "/tmp/kel_bot_plan_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        error = "cannot write the plan to /tmp";
        return false;
    }
    const bool written = write(fd, plan.data(), plan.size()) == static_cast<ssize_t>(plan.size());
    close(fd);
    if (!written) {
        error = "cannot write the plan to /tmp";
        return false;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--plan" && i + 1 < words.size()) words[i + 1] = path;
        if (words[i].rfind("--plan=", 0) == 0) words[i] = std::string("--plan=") + path;
    }
    return true;
}

}  // namespace

bool splitHostPort(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return false;
    const std::string digits = text.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) return false;
    const unsigned long n = std::stoul(digits);
    if (n > 65535) return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(n);
    return true;
}

namespace {

JoinedRun joinCoordinatorsRun(const Settings& joinLine) {
    JoinedRun joined;
    joined.code = 2;
    const std::string& address = joinLine.joinAddress;
    std::string host, error;
    uint16_t port = 0;
    if (!splitHostPort(address, host, port) || port == 0) {
        std::fprintf(stderr, "kel_bot: --join needs HOST:PORT of a coordinator, not %s\n", printable(address).c_str());
        return joined;
    }
    const int64_t skew = testClockOffset();
    const auto clock = [&] { return static_cast<int64_t>(nowMs()) + skew; };
    std::unique_ptr<MessageChannel> channel;
    for (const uint64_t end = nowMs() + kConnectForMs; !channel && nowMs() < end && !stopRequested();) {
        // A name not resolved yet (a Service still being made) is tried again too.
        channel = MessageChannel::connect(host, port, error);
        if (!channel) {
            sleepMs(kConnectRetryMs);
            continue;
        }
        error.clear();
        bool connected = false, gone = false;
        while (!connected && !gone && !stopRequested()) {
            for (const MessageChannel::Event& e : channel->service(10)) {
                connected = connected || e.kind == MessageChannel::Event::Kind::Connected;
                gone = gone || e.kind == MessageChannel::Event::Kind::Gone;
            }
        }
        if (!connected) {
            channel.reset();
            sleepMs(kConnectRetryMs);
        }
    }
    if (!channel) {
        std::fprintf(stderr, "kel_bot: --join %s: no coordinator answered within %llu s%s\n", printable(address).c_str(),
                     static_cast<unsigned long long>(kConnectForMs / 1000), error.empty() ? "" : (" (" + error + ")").c_str());
        return joined;
    }
    channel->send(0, json{{"type", shard_message::kJoin}, {"version", KEL_VERSION}, {"pid", getpid()}}.dump());
    int64_t bestRtt = -1, offset = 0;
    for (int i = 0; i < kPings; ++i) {
        const int64_t sent = clock();
        channel->send(0, json{{"type", shard_message::kPing}, {"t", sent}}.dump());
        std::optional<json> m = nextMessage(*channel);
        if (!m) break;
        if (m->value("type", "") == shard_message::kRefused) {
            std::fprintf(stderr, "kel_bot: the coordinator at %s refused this shard: %s\n", printable(address).c_str(),
                         printable(m->value("why", "")).c_str());
            return joined;
        }
        if (m->value("type", "") != shard_message::kPong) continue;
        const int64_t back = clock(), rtt = back - sent;
        if (bestRtt < 0 || rtt < bestRtt) {
            bestRtt = rtt;
            // The coordinator read its clock halfway through the lowest round trip.
            offset = m->value("clock", int64_t{0}) - (sent + back) / 2;
        }
    }
    if (bestRtt < 0) {
        std::fprintf(stderr, "kel_bot: the coordinator at %s is gone before the run started\n", printable(address).c_str());
        return joined;
    }
    channel->send(0, json{{"type", shard_message::kReady}, {"offsetMs", offset}, {"rttMs", bestRtt}}.dump());
    std::optional<json> run;
    while (!run) {
        std::optional<json> m = nextMessage(*channel);
        if (!m) {
            if (stopRequested()) return joined;
            std::fprintf(stderr, "kel_bot: the coordinator at %s is gone before the run started\n",
                         printable(address).c_str());
            return joined;
        }
        const std::string type = m->value("type", "");
        if (type == shard_message::kRefused || type == shard_message::kStop) {
            std::fprintf(stderr, "kel_bot: the coordinator at %s %s: %s\n", printable(address).c_str(),
                         type == shard_message::kStop ? "stopped the run" : "refused this shard",
                         printable(m->value("why", "")).c_str());
            return joined;
        }
        if (type == shard_message::kRun) run = std::move(m);
    }
    std::vector<std::string> words = run->value("words", std::vector<std::string>{});
    if (!placePlan(words, run->value("plan", ""), error)) {
        std::fprintf(stderr, "kel_bot: %s\n", error.c_str());
        return joined;
    }
    std::vector<const char*> argv{"kel_bot"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParseResult parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (parsed.kind != ParseResult::Kind::Run) {
        std::fprintf(stderr, "kel_bot: the coordinator's run is not one this shard can run: %s\n",
                     printable(parsed.error).c_str());
        return joined;
    }
    Settings s = std::move(parsed.settings);
    s.shardIndex = run->value("shard", 1);
    s.shardCount = run->value("of", 1);
    if (s.shardCount < 1 || s.shardIndex < 1 || s.shardIndex > s.shardCount) {
        std::fprintf(stderr, "kel_bot: the coordinator at %s gave this shard no slice (shard %d of %d)\n",
                     printable(address).c_str(), s.shardIndex, s.shardCount);
        return joined;
    }
    // The coordinator judges the thresholds and writes the run's outputs;
    // a shard keeps its own figures file.
    ReportOptions reports;
    reports.stallMs = s.reports.stallMs;
    reports.setup = s.reports.setup;
    reports.setup.commandLine.assign(argv.begin(), argv.end());
    reports.summaryJsonPath = run->value("figuresFile", joinLine.reports.summaryJsonPath);
    if (reports.summaryJsonPath.empty()) reports.summaryJsonPath = joinLine.reports.summaryJsonPath;
    s.reports = std::move(reports);
    s.stopOnFail = false;
    const int64_t startAt = run->value("startAt", int64_t{0}) - offset - skew;
    joined.tie = std::make_unique<ShardTie>(std::move(channel), address,
                                            static_cast<uint64_t>(std::max<int64_t>(startAt, 0)), run->value("local", false));
    joined.settings = std::move(s);
    joined.code = 0;
    return joined;
}

}  // namespace

JoinedRun joinRun(const Settings& joinLine) {
    try {
        return joinCoordinatorsRun(joinLine);
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "kel_bot: --join %s: the coordinator sent a message that does not read (%s)\n",
                     printable(joinLine.joinAddress).c_str(), printable(e.what()).c_str());
        JoinedRun joined;
        joined.code = 2;
        return joined;
    }
}

}  // namespace kel
