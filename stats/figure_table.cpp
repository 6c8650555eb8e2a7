#include "stats/figure_table.h"

#include <numeric>
#include <vector>

#include "platform/format.h"
#include "protocol/catalogue.h"

namespace kel {
namespace {

constexpr size_t phase(LinkPhase p) { return static_cast<size_t>(p); }

template <size_t N>
uint64_t sum(const std::array<uint64_t, N>& counts) {
    return std::accumulate(counts.begin(), counts.end(), uint64_t{0});
}

uint64_t bothWays(const RunSummary& s, uint64_t PathTally::*field) {
    const NetTally all = netTotal(s.figures);
    return all.up.*field + all.down.*field;
}

std::vector<CountFigure> makeCounts() {
    std::vector<CountFigure> list = {
        CountFigure{"bots", "bots", Better::Neither, nullptr, nullptr, [](const RunSummary& s) { return s.fleet.bots; }},
        CountFigure{"welcomed", "were welcomed", Better::Higher, nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.welcomeMs.count(); }, nullptr, true},
        CountFigure{"in_world", "entered the world", Better::Higher, nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.inWorldMs.count(); }, nullptr, true},
        CountFigure{"finished", "finished", Better::Lower, nullptr, nullptr,
                    [](const RunSummary& s) { return s.fleet.byPhase[phase(LinkPhase::Finished)]; }, nullptr, true},
        CountFigure{"connect_failures", "failed to connect", Better::Lower, "kel_bot_connect_failures_total",
                    "Links ENet gave up connecting.", [](const RunSummary& s) { return s.figures.connectFailures; }},
        CountFigure{"disconnects", "ended by the server", Better::Lower, "kel_bot_server_disconnects_total", "Links the server ended.",
                    [](const RunSummary& s) { return s.figures.serverDisconnects; }},
        CountFigure{"link_drops", "dropped", Better::Neither, "kel_bot_link_drops_total", "Links dropped on purpose (--drop-link).",
                    [](const RunSummary& s) { return s.figures.linkDrops; }},
        CountFigure{"reconnects", "reconnected", Better::Neither, "kel_bot_reconnects_total", "Links opened again after a drop.",
                    [](const RunSummary& s) { return s.figures.reconnects; }},
        CountFigure{"sends_lost", "datagrams not taken by the kernel", Better::Own, "kel_bot_sends_lost_total",
                    "Datagrams the kernel did not take (a full socket buffer, a refused batched send).",
                    [](const RunSummary& s) { return s.figures.sendsLost; }},
        CountFigure{"net_dropped", "datagrams dropped by --net", Better::Neither, "kel_bot_net_dropped_total",
                    "Datagrams the shaped links (--net) dropped on purpose, both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::dropped); }},
        CountFigure{"net_duplicated", "datagrams duplicated by --net", Better::Neither, "kel_bot_net_duplicated_total",
                    "Datagrams the shaped links (--net) delivered twice, both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::duplicated); }},
        CountFigure{"net_reordered", "datagrams reordered by --net", Better::Neither, "kel_bot_net_reordered_total",
                    "Datagrams that overtook others on the shaped links (--net), both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::reordered); }},
                CountFigure{"rejected", "rejections", Better::Lower, nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.rejectedByCode); }},
        CountFigure{"player_states", "PlayerStates sent", Better::Higher, nullptr, nullptr,
                    [](const RunSummary& s) { return s.figures.sentMessages[msg::PlayerState]; }},
        CountFigure{"messages_sent", "messages sent", Better::Neither, nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.sentMessages); }},
        CountFigure{"messages_received", "messages received", Better::Neither, nullptr, nullptr,
                    [](const RunSummary& s) { return total(s.figures.receivedMessages); }},
        CountFigure{"identity_answers", "identity answers", Better::Neither, nullptr, nullptr,
                    [](const RunSummary& s) { return identityAnswers(s.figures); }},
        CountFigure{"files_ok", "web UI files ok", Better::Higher, "kel_bot_web_files_ok_total",
                    "Web UI files that arrived whole and correct.",
                    [](const RunSummary& s) { return s.fleet.filesOk; }},
        CountFigure{"files_bad", "web UI files bad", Better::Lower, "kel_bot_web_files_bad_total", "Web UI files that arrived wrong.",
                    [](const RunSummary& s) { return s.fleet.filesBad; }},
        CountFigure{"saves_sent", "saves sent", Better::Neither, nullptr, nullptr,
                    [](const RunSummary& s) { return savesSent(s.figures); }},
        CountFigure{"saves_received", "saves received", Better::Neither, nullptr, nullptr,
                    [](const RunSummary& s) { return savesReceived(s.figures); }},
        CountFigure{"unanswered", "unanswered", Better::Lower, nullptr, nullptr,
                    [](const RunSummary& s) { return sum(s.figures.unanswered); }},
        CountFigure{"still_waiting", "still waiting at the end", Better::Lower, nullptr, nullptr,
                    [](const RunSummary& s) { return sum(s.figures.stillWaiting); }},
        // Link health and stalls.
        CountFigure{"timeouts", "timed out", Better::Lower, "kel_bot_timeouts_total",
                    "Links ENet gave up on after hearing nothing from the server.",
                    [](const RunSummary& s) { return s.figures.timeouts; }},
        CountFigure{"stalls", "stalls", Better::Lower, "kel_bot_stalls_total",
                    "Stall episodes: waiting bots heard nothing from the server for --stall-ms plus their round trip.",
                    [](const RunSummary& s) { return s.figures.stalls; }},
        CountFigure{"packets_lost", "packets lost (ENet)", Better::Lower, "kel_bot_packets_lost_total",
                    "Reliable datagrams ENet had to send again, over all links.",
                    [](const RunSummary& s) { return s.figures.packetsLost; }},
    };
    list.push_back({"chaos_sent", "malformed messages sent", Better::Neither, "kel_bot_chaos_sent_total",
                    "Malformed messages the chaos bots handed to their links.",
                    [](const RunSummary& s) { return sum(s.figures.chaosSent); }});
    list.push_back({"chaos_links_ended", "chaos links ended by the server", Better::Lower, "kel_bot_chaos_links_ended_total",
                    "Links of chaos bots the server ended.",
                    [](const RunSummary& s) { return s.figures.chaosLinksEnded; }});
    for (size_t k = 0; k < kFaultKinds; ++k) {
        list.push_back({std::string("chaos_") + kFaultNames[k], std::string("chaos ") + kFaultNames[k], Better::Neither,
                        nullptr, nullptr,
                        [k](const RunSummary& s) { return s.figures.chaosSent[k]; }});
    }
    for (size_t r = 0; r < kRequestKinds; ++r) {
        const std::string name = kRequestNames[r];
        list.push_back({"unanswered_" + name, "unanswered " + name, Better::Lower, "kel_bot_unanswered_total",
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
                   "kel_bot_player_state_interval_seconds", "Between two PlayerStates of one bot.", Unit::Ms, nullptr,
                   Better::Own},
        // Link health and stalls.
        TimeFigure{"round-trip variance", "rtt_variance", &Figures::rttVarianceMs,
                   "kel_bot_round_trip_variance_seconds", "ENet's round-trip variance, sampled with the round trip."},
        TimeFigure{"stall: longest silence", "stall", &Figures::stallMs, "kel_bot_stall_seconds",
                   "Per stall episode: the longest silence a waiting bot saw."},
        TimeFigure{"ENet's loss estimate", "loss", &Figures::lossBasisPoints, "kel_bot_packet_loss_ratio",
                   "ENet's estimate of a link's packet loss (from what it sent again), sampled with the round trip; "
                   "not the datagrams --net dropped.",
                   Unit::BasisPoints},
        TimeFigure{"packet throttle (ENet)", "throttle", &Figures::throttleBasisPoints,
                   "kel_bot_packet_throttle_ratio",
                   "The share of its window ENet sends on a link, sampled with the round trip.", Unit::BasisPoints,
                   nullptr, Better::Higher},
        TimeFigure{"bots in a stall", "stall_bots", &Figures::stallBots, "kel_bot_stall_bots",
                   "Per stall episode: the bots that saw it.", Unit::Bots},
        TimeFigure{"PlayerState lateness", "lateness", &Figures::latenessMs, "kel_bot_player_state_lateness_seconds",
                   "From when a PlayerState was due, 50 ms after the bot's last one, to the pass that sent it.",
                   Unit::Ms, nullptr, Better::Own},
        TimeFigure{"work of a loop pass", "pass", &Figures::passUs, "kel_bot_pass_work_seconds",
                   "The work of one pass of the loop; a pass starts every 5 ms.", Unit::Us, nullptr, Better::Own},
    };
    for (size_t r = 0; r < kRequestKinds; ++r) {
        list.push_back({kRequestNames[r], kRequestNames[r], {&Figures::answerMs, r}, "kel_bot_answer_seconds",
                        "From a request to its answer, by request.", Unit::Ms, kRequestNames[r]});
    }
    const auto server = [&](const char* label, const char* name, Histogram Figures::*field, const char* metric,
                            const char* help, Unit unit) {
        list.push_back({label, name, field, metric, help, unit, nullptr, Better::Lower, Section::Server});
    };
    server("CPU (%)", "server_cpu", &Figures::serverCpuBasisPoints, "kel_bot_server_cpu_ratio",
           "The server's CPU share, sampled once a second (1 is one core).", Unit::BasisPoints);
    server("resident memory (MB)", "server_rss", &Figures::serverRssBytes, "kel_bot_server_resident_bytes",
           "The server's resident memory, sampled once a second.", Unit::Bytes);
    server("threads", "server_threads", &Figures::serverThreads, "kel_bot_server_threads",
           "The server's threads, sampled once a second.", Unit::Count);
    server("open files", "server_open_files", &Figures::serverOpenFiles, "kel_bot_server_open_files",
           "The server's open files and sockets, sampled once a second.", Unit::Count);
    server("socket drops a second", "server_drops", &Figures::serverSocketDrops, "kel_bot_server_socket_drops",
           "Datagrams the kernel dropped at the server's port in each second: its socket's receive buffer was full.",
           Unit::Count);
    return list;
}

std::vector<ValueFigure> makeValues() {
    return {
        ValueFigure{"resident memory growth (MB/min)", "server_rss_growth",
                    "kel_bot_server_resident_growth_bytes_per_second",
                    "The slope of a least-squares line through the server's resident memory samples.",
                    Unit::BytesPerMinute,
                    [](const RunSummary& s) -> std::optional<double> {
                        const std::optional<double> perSecond = s.figures.serverRssFit.slope();
                        if (!perSecond) return std::nullopt;
                        return *perSecond * 60.0;
                    }},
        ValueFigure{"socket drops in all", "server_drops_total", "kel_bot_server_socket_drops_total",
                    "Datagrams the kernel dropped at the server's port in the run: its socket's receive buffer was full.",
                    Unit::Count,
                    [](const RunSummary& s) -> std::optional<double> {
                        const Histogram& drops = s.figures.serverSocketDrops;
                        if (drops.count() == 0) return std::nullopt;
                        return static_cast<double>(drops.sum());
                    }},
    };
}

constexpr double kKiB = 1024.0, kMiB = kKiB * 1024.0;

// A threshold's suffixes, each with what it is in the unit's shown unit.
struct Suffix {
    Unit unit;
    const char* text;
    double shown;
};
constexpr Suffix kSuffixes[] = {
    {Unit::Ms, "", 1},
    {Unit::Ms, "ms", 1},
    {Unit::Ms, "s", 1000},
    {Unit::Us, "", 1},
    {Unit::Us, "ms", 1},
    {Unit::Us, "us", 0.001},
    {Unit::Us, "s", 1000},
    {Unit::BasisPoints, "", 1},
    {Unit::BasisPoints, "%", 1},
    {Unit::Bots, "", 1},
    {Unit::Bytes, "B", 1 / kMiB},
    {Unit::Bytes, "KB", 1 / kKiB},
    {Unit::Bytes, "MB", 1},
    {Unit::Bytes, "GB", kKiB},
    {Unit::Count, "", 1},
    {Unit::BytesPerMinute, "B/min", 1 / kMiB},
    {Unit::BytesPerMinute, "KB/min", 1 / kKiB},
    {Unit::BytesPerMinute, "MB/min", 1},
    {Unit::BytesPerMinute, "GB/min", kKiB},
};

}  // namespace

const char* unitHeading(Unit unit) {
    switch (unit) {
        case Unit::Ms: return "times (ms)";
        case Unit::Us: return "kel_bot's loop (ms)";
        case Unit::BasisPoints: return "shares (%)";
        case Unit::Bots: return "bots";
        case Unit::Bytes: return "sizes (MB)";
        case Unit::Count: return "numbers";
        case Unit::BytesPerMinute: return "growth (MB/min)";
    }
    return "";
}

double inShownUnit(Unit unit, double value) {
    switch (unit) {
        case Unit::Us: return value / 1000.0;
        case Unit::BasisPoints: return value / 100.0;
        case Unit::Bytes:
        case Unit::BytesPerMinute: return value / kMiB;
        case Unit::Ms:
        case Unit::Bots:
        case Unit::Count: return value;
    }
    return value;
}

std::string shownValue(Unit unit, double value) {
    switch (unit) {
        case Unit::Us:
        case Unit::BasisPoints:
        case Unit::BytesPerMinute: return format("%.2f", inShownUnit(unit, value));
        case Unit::Bytes: return format("%.1f", inShownUnit(unit, value));
        case Unit::Ms:
        case Unit::Bots:
        case Unit::Count: return format("%.0f", value);
    }
    return "";
}

std::optional<double> suffixFactor(Unit unit, const std::string& suffix) {
    for (const Suffix& s : kSuffixes) {
        if (s.unit == unit && suffix == s.text) return s.shown;
    }
    return std::nullopt;
}

bool withinPrecision(uint64_t a, uint64_t b) {
    const size_t x = Histogram::bucketOf(a), y = Histogram::bucketOf(b);
    return (x > y ? x - y : y - x) <= 1;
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
