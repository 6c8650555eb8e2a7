#include "stats/figure_table.h"

#include <numeric>
#include <vector>

#include "platform/format.h"
#include "protocol/catalogue.h"

namespace kel {
namespace {

constexpr size_t phase(LinkPhase p) { return static_cast<size_t>(p); }

uint64_t sum(const PerRequest<uint64_t>& counts) { return std::accumulate(counts.begin(), counts.end(), uint64_t{0}); }

std::vector<CountFigure> makeCounts() {
    std::vector<CountFigure> list = {
        CountFigure{"bots", "bots", nullptr, nullptr, [](const RunSummary& s) { return s.fleet.bots; }},
        CountFigure{"welcomed", "were welcomed", nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.welcomeMs.count(); }},
        CountFigure{"in_world", "entered the world", nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.inWorldMs.count(); }},
        CountFigure{"finished", "finished", nullptr, nullptr,
                    [](const RunSummary& s) { return s.fleet.byPhase[phase(LinkPhase::Finished)]; }},
        CountFigure{"connect_failures", "failed to connect", "kel_bot_connect_failures_total",
                    "Links ENet gave up connecting.", [](const RunSummary& s) { return s.figures.connectFailures; }},
        CountFigure{"disconnects", "ended by the server", "kel_bot_server_disconnects_total", "Links the server ended.",
                    [](const RunSummary& s) { return s.figures.serverDisconnects; }},
        CountFigure{"link_drops", "dropped", "kel_bot_link_drops_total", "Links dropped on purpose (--drop-link).",
                    [](const RunSummary& s) { return s.figures.linkDrops; }},
        CountFigure{"reconnects", "reconnected", "kel_bot_reconnects_total", "Links opened again after a drop.",
                    [](const RunSummary& s) { return s.figures.reconnects; }},
        CountFigure{"rejected", "rejections", nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.rejectedByCode); }},
        CountFigure{"player_states", "PlayerStates sent", nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.sentMessages[msg::PlayerState]; }},
        CountFigure{"messages_sent", "messages sent", nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.sentMessages); }},
        CountFigure{"messages_received", "messages received", nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.receivedMessages); }},
        CountFigure{"identity_answers", "identity answers", nullptr, nullptr,
                    [](const RunSummary& s) { return identityAnswers(s.figures); }},
        CountFigure{"files_ok", "web UI files ok", "kel_bot_web_files_ok_total",
                    "Web UI files that arrived whole and correct.",
                    [](const RunSummary& s) { return s.fleet.filesOk; }},
        CountFigure{"files_bad", "web UI files bad", "kel_bot_web_files_bad_total", "Web UI files that arrived wrong.",
                    [](const RunSummary& s) { return s.fleet.filesBad; }},
        CountFigure{"saves_sent", "saves sent", nullptr, nullptr,
                    [](const RunSummary& s) { return savesSent(s.figures); }},
        CountFigure{"saves_received", "saves received", nullptr, nullptr,
                    [](const RunSummary& s) { return savesReceived(s.figures); }},
        CountFigure{"unanswered", "unanswered", nullptr, nullptr,
                    [](const RunSummary& s) { return sum(s.figures.unanswered); }},
        CountFigure{"still_waiting", "still waiting at the end", nullptr, nullptr,
                    [](const RunSummary& s) { return sum(s.figures.stillWaiting); }},
    };
    for (size_t r = 0; r < kRequestKinds; ++r) {
        const std::string name = kRequestNames[r];
        list.push_back({"unanswered_" + name, "unanswered " + name, "kel_bot_unanswered_total",
                        "Requests that got no answer within 5 s before their link or the run ended, by request.",
                        [r](const RunSummary& s) { return s.figures.unanswered[r]; }, kRequestNames[r]});
    }
    return list;
}

std::vector<TimeFigure> makeTimes() {
    std::vector<TimeFigure> list = {
        TimeFigure{"start to connect", "connect", &Figures::connectMs, "kel_bot_connect_seconds",
                   "From a bot's start to its first connect."},
        TimeFigure{"start to Welcome", "welcome", &Figures::welcomeMs, "kel_bot_welcome_seconds",
                   "From a bot's start to its first Welcome."},
        TimeFigure{"start to the world", "in_world", &Figures::inWorldMs, "kel_bot_in_world_seconds",
                   "From a bot's start to its entry into the world."},
        TimeFigure{"reconnect to Welcome", "reconnect", &Figures::reconnectMs, "kel_bot_reconnect_seconds",
                   "From a reconnection to its Welcome."},
        TimeFigure{"round trip (ENet)", "rtt", &Figures::rttMs, "kel_bot_round_trip_seconds",
                   "ENet's round-trip time, sampled once a second per bot."},
        TimeFigure{"PlayerState interval", "interval", &Figures::stateIntervalMs,
                   "kel_bot_player_state_interval_seconds", "Between two PlayerStates of one bot."},
        TimeFigure{"PlayerState lateness", "lateness", &Figures::latenessMs, "kel_bot_player_state_lateness_seconds",
                   "From when a PlayerState was due, 50 ms after the bot's last one, to the pass that sent it."},
        TimeFigure{"work of a loop pass", "pass", &Figures::passUs, "kel_bot_pass_work_seconds",
                   "The work of one pass of the loop; a pass starts every 5 ms.", nullptr, Unit::Us},
    };
    for (size_t r = 0; r < kRequestKinds; ++r) {
        list.push_back({kRequestNames[r], kRequestNames[r], {&Figures::answerMs, r}, "kel_bot_answer_seconds",
                        "From a request to its answer, by request.", kRequestNames[r]});
    }
    const auto server = [&](const char* label, const char* name, Histogram Figures::*field, const char* metric,
                            const char* help, Unit unit) {
        list.push_back({label, name, field, metric, help, nullptr, unit, Section::Server});
    };
    server("CPU (%)", "server_cpu", &Figures::serverCpuBasisPoints, "kel_bot_server_cpu_ratio",
           "The server's CPU share, sampled once a second (1 is one core).", Unit::BasisPoints);
    server("resident memory (MB)", "server_rss", &Figures::serverRssBytes, "kel_bot_server_resident_bytes",
           "The server's resident memory, sampled once a second.", Unit::Bytes);
    server("threads", "server_threads", &Figures::serverThreads, "kel_bot_server_threads",
           "The server's threads, sampled once a second.", Unit::Count);
    server("open files", "server_open_files", &Figures::serverOpenFiles, "kel_bot_server_open_files",
           "The server's open files and sockets, sampled once a second.", Unit::Count);
    return list;
}

std::vector<ValueFigure> makeValues() {
    return {
        ValueFigure{"resident memory growth", "server_rss_growth",
                    "kel_bot_server_resident_growth_bytes_per_second",
                    "The slope of a least-squares line through the server's resident memory samples.",
                    Unit::BytesPerMinute,
                    [](const RunSummary& s) -> std::optional<double> {
                        const std::optional<double> perSecond = s.figures.serverRssFit.slope();
                        if (!perSecond) return std::nullopt;
                        return *perSecond * 60.0;
                    }},
    };
}

constexpr double kKiB = 1024.0, kMiB = kKiB * 1024.0, kGiB = kMiB * 1024.0;

struct Suffix {
    Unit unit;
    const char* text;
    double factor;
};
constexpr Suffix kSuffixes[] = {
    {Unit::Ms, "", 1},           {Unit::Ms, "ms", 1},         {Unit::Ms, "s", 1000},
    {Unit::Us, "", 1000},        {Unit::Us, "ms", 1000},      {Unit::Us, "us", 1},
    {Unit::Us, "s", 1e6},        {Unit::BasisPoints, "", 100}, {Unit::BasisPoints, "%", 100},
    {Unit::Bytes, "B", 1},       {Unit::Bytes, "KB", kKiB},   {Unit::Bytes, "MB", kMiB},
    {Unit::Bytes, "GB", kGiB},   {Unit::Count, "", 1},        {Unit::BytesPerMinute, "B/min", 1},
    {Unit::BytesPerMinute, "KB/min", kKiB}, {Unit::BytesPerMinute, "MB/min", kMiB},
    {Unit::BytesPerMinute, "GB/min", kGiB},
};

}  // namespace

std::string shownNumber(Unit unit, double value) {
    switch (unit) {
        case Unit::Ms:
        case Unit::Count: return format("%.0f", value);
        case Unit::Us: return format("%.2f", value / 1000.0);
        case Unit::BasisPoints: return format("%.1f", value / 100.0);
        case Unit::Bytes: return format("%.1f", value / kMiB);
        case Unit::BytesPerMinute: return format("%.2f", value / kMiB);
    }
    return "";
}

std::string shownWithUnit(Unit unit, double value) {
    static constexpr const char* kShownUnit[] = {" ms", " ms", "%", " MB", "", " MB/min"};
    return shownNumber(unit, value) + kShownUnit[static_cast<size_t>(unit)];
}

std::optional<double> suffixFactor(Unit unit, const std::string& suffix) {
    for (const Suffix& s : kSuffixes) {
        if (s.unit == unit && suffix == s.text) return s.factor;
    }
    return std::nullopt;
}

const char* unitSuffixes(Unit unit) {
    switch (unit) {
        case Unit::Ms: return "a time: ms or s";
        case Unit::Us: return "a time: ms, us or s";
        case Unit::BasisPoints: return "a share: a number in %";
        case Unit::Bytes: return "a size: B, KB, MB or GB";
        case Unit::Count: return "a number, without a unit";
        case Unit::BytesPerMinute: return "a growth: B/min, KB/min, MB/min or GB/min";
    }
    return "";
}

std::span<const CountFigure> countFigures() {
    static const std::vector<CountFigure> list = makeCounts();
    return list;
}

std::span<const TimeFigure> timeFigures() {
    static const std::vector<TimeFigure> list = makeTimes();
    return list;
}

std::span<const ValueFigure> valueFigures() {
    static const std::vector<ValueFigure> list = makeValues();
    return list;
}

}  // namespace kel
