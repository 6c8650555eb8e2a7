#include "stats/figure_table.h"

#include <algorithm>
#include <numeric>
#include <type_traits>
#include <vector>

#include "platform/format.h"
#include "protocol/catalogue.h"

namespace kel {
namespace {

using CountOf = uint64_t (*)(const Figures&, const FleetCounts&);
using ValueOf = std::optional<double> (*)(const Figures&);

// Where a figure is counted: a field of Figures that the loop adds to (kept
// in the figures file and merged, a field kept per kind of request or of
// fault giving one figure a kind), or a function that works it out from other
// figures when a report is made.
struct Counted {
    constexpr Counted(uint64_t Figures::*f) : counter(f) {}
    constexpr Counted(PerRequest<uint64_t> Figures::*f) : countersPerRequest(f) {}
    constexpr Counted(PerFault<uint64_t> Figures::*f) : countersPerFault(f) {}
    constexpr Counted(Histogram Figures::*f) : histogram(f) {}
    constexpr Counted(PerRequest<Histogram> Figures::*f) : histogramsPerRequest(f) {}
    // A line kept through samples, shown as the value worked out of it.
    constexpr Counted(LineFit Figures::*f, ValueOf v) : fit(f), value(v) {}
    constexpr Counted(CountOf f) : count(f) {}
    constexpr Counted(ValueOf f) : value(f) {}

    uint64_t Figures::*counter = nullptr;
    PerRequest<uint64_t> Figures::*countersPerRequest = nullptr;
    PerFault<uint64_t> Figures::*countersPerFault = nullptr;
    Histogram Figures::*histogram = nullptr;
    PerRequest<Histogram> Figures::*histogramsPerRequest = nullptr;
    LineFit Figures::*fit = nullptr;
    CountOf count = nullptr;
    ValueOf value = nullptr;
};

// One figure. A figure kept per kind stands once for all kinds: the kind's
// name takes the place of the `*` in its name and label (`unanswered_*`:
// `unanswered_take`), and its old key gets `.kind` (`unanswered.take`).
struct Row {
    const char* name;  // as the figures file, thresholds and comparisons name it
    // Its key in the figures files of versions 1 and 2, read and never
    // written; nullptr: worked out from other figures, not kept.
    const char* oldKey = nullptr;
    const char* label;  // in the tables; nullptr: only the file and the summary's own lines have it
    Better better;
    Counted at;
    Unit unit = Unit::Ms;  // of a histogram or a value; a count is a number
    const char* metric = nullptr;  // nullptr: the metrics show it another way
    const char* help = nullptr;
    Section section = Section::Run;
    bool ofBots = false;  // a count of bots, also compared as a share of them
};

constexpr size_t phase(LinkPhase p) { return static_cast<size_t>(p); }

template <size_t N>
uint64_t sum(const std::array<uint64_t, N>& counts) {
    return std::accumulate(counts.begin(), counts.end(), uint64_t{0});
}

uint64_t bothWays(const Figures& f, uint64_t PathTally::*field) {
    const NetTally all = netTotal(f);
    return all.up.*field + all.down.*field;
}

// The server's process (--server-pid), sampled once a second: in a block of
// its own, and lower is better.
constexpr Row serverSample(const char* name, const char* oldKey, const char* label, Histogram Figures::*field,
                           Unit unit, const char* metric, const char* help) {
    return {.name = name, .oldKey = oldKey, .label = label, .better = Better::Lower, .at = field, .unit = unit,
            .metric = metric, .help = help, .section = Section::Server};
}

// The counts first, then the histograms, then the values worked out, each
// in the order the outputs list them.
constexpr Row kRows[] = {
    {.name = "bots", .label = "bots", .better = Better::Neither,
     .at = +[](const Figures&, const FleetCounts& c) { return c.bots; }},
    {.name = "welcomed", .label = "were welcomed", .better = Better::Higher,
     .at = +[](const Figures& f, const FleetCounts&) { return f.welcomeMs.count(); }, .ofBots = true},
    {.name = "in_world", .label = "entered the world", .better = Better::Higher,
     .at = +[](const Figures& f, const FleetCounts&) { return f.inWorldMs.count(); }, .ofBots = true},
    {.name = "finished", .label = "finished", .better = Better::Lower,
     .at = +[](const Figures&, const FleetCounts& c) { return c.byPhase[phase(LinkPhase::Finished)]; }, .ofBots = true},
    {.name = "connect_failures", .oldKey = "connectFailures", .label = "failed to connect", .better = Better::Lower,
     .at = &Figures::connectFailures, .metric = "kel_bot_connect_failures_total", .help = "Links ENet gave up connecting."},
    {.name = "disconnects", .oldKey = "serverDisconnects", .label = "ended by the server", .better = Better::Lower,
     .at = &Figures::serverDisconnects, .metric = "kel_bot_server_disconnects_total", .help = "Links the server ended."},
    {.name = "ended_before_welcome", .oldKey = "endedBeforeWelcome", .label = "ended before a Welcome",
     .better = Better::Lower, .at = &Figures::endedBeforeWelcome, .metric = "kel_bot_ended_before_welcome_total",
     .help = "Links that connected and ended, by the server or a timeout, before the server's Welcome."},
    {.name = "link_drops", .oldKey = "linkDrops", .label = "dropped", .better = Better::Neither, .at = &Figures::linkDrops,
     .metric = "kel_bot_link_drops_total", .help = "Links dropped on purpose (--drop-link)."},
    {.name = "reconnects", .oldKey = "reconnects", .label = "reconnected", .better = Better::Neither,
     .at = &Figures::reconnects, .metric = "kel_bot_reconnects_total", .help = "Links opened again after a drop."},
    {.name = "sends_lost", .oldKey = "sendsLost", .label = "datagrams not taken by the kernel", .better = Better::Own,
     .at = &Figures::sendsLost, .metric = "kel_bot_sends_lost_total",
     .help = "Datagrams the kernel did not take (a full socket buffer, a refused batched send)."},
    {.name = "net_dropped", .label = "datagrams dropped by --net", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return bothWays(f, &PathTally::dropped); },
     .metric = "kel_bot_net_dropped_total", .help = "Datagrams the shaped links (--net) dropped on purpose, both ways."},
    {.name = "net_duplicated", .label = "datagrams duplicated by --net", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return bothWays(f, &PathTally::duplicated); },
     .metric = "kel_bot_net_duplicated_total", .help = "Datagrams the shaped links (--net) delivered twice, both ways."},
    {.name = "net_reordered", .label = "datagrams reordered by --net", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return bothWays(f, &PathTally::reordered); },
     .metric = "kel_bot_net_reordered_total",
     .help = "Datagrams that overtook others on the shaped links (--net), both ways."},
    {.name = "rejected", .label = "rejections", .better = Better::Lower,
     .at = +[](const Figures& f, const FleetCounts&) { return total(f.rejectedByCode); }},
    {.name = "player_states", .label = "PlayerStates sent", .better = Better::Higher,
     .at = +[](const Figures& f, const FleetCounts&) { return f.sentMessages[msg::PlayerState]; }},
    {.name = "messages_sent", .label = "messages sent", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return total(f.sentMessages); }},
    {.name = "messages_received", .label = "messages received", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return total(f.receivedMessages); }},
    {.name = "identity_answers", .label = "identity answers", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return identityAnswers(f); }},
    {.name = "files_ok", .label = "web UI files ok", .better = Better::Higher,
     .at = +[](const Figures&, const FleetCounts& c) { return c.filesOk; }, .metric = "kel_bot_web_files_ok_total",
     .help = "Web UI files that arrived whole and correct."},
    {.name = "files_bad", .label = "web UI files bad", .better = Better::Lower,
     .at = +[](const Figures&, const FleetCounts& c) { return c.filesBad; }, .metric = "kel_bot_web_files_bad_total",
     .help = "Web UI files that arrived wrong."},
    {.name = "saves_sent", .label = "saves sent", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return savesSent(f); }},
    {.name = "saves_received", .label = "saves received", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return savesReceived(f); }},
    {.name = "unanswered", .label = "unanswered", .better = Better::Lower,
     .at = +[](const Figures& f, const FleetCounts&) { return sum(f.unanswered); }},
    {.name = "still_waiting", .label = "still waiting at the end", .better = Better::Lower,
     .at = +[](const Figures& f, const FleetCounts&) { return sum(f.stillWaiting); }},
    // Link health and stalls.
    {.name = "timeouts", .oldKey = "timeouts", .label = "timed out", .better = Better::Lower, .at = &Figures::timeouts,
     .metric = "kel_bot_timeouts_total", .help = "Links ENet gave up on after hearing nothing from the server."},
    {.name = "stalls", .oldKey = "stalls", .label = "stalls", .better = Better::Lower, .at = &Figures::stalls,
     .metric = "kel_bot_stalls_total",
     .help = "Stall episodes: waiting bots heard nothing from the server for --stall-ms plus their round trip."},
    {.name = "packets_lost", .oldKey = "packetsLost", .label = "packets lost (ENet)", .better = Better::Lower,
     .at = &Figures::packetsLost, .metric = "kel_bot_packets_lost_total",
     .help = "Reliable datagrams ENet had to send again, over all links."},
    {.name = "chaos_sent", .label = "malformed messages sent", .better = Better::Neither,
     .at = +[](const Figures& f, const FleetCounts&) { return sum(f.chaosSent); }, .metric = "kel_bot_chaos_sent_total",
     .help = "Malformed messages the chaos bots handed to their links."},
    {.name = "chaos_links_ended", .oldKey = "chaosLinksEnded", .label = "chaos links ended by the server",
     .better = Better::Lower, .at = &Figures::chaosLinksEnded, .metric = "kel_bot_chaos_links_ended_total",
     .help = "Links of chaos bots the server ended."},
    {.name = "chaos_*", .oldKey = "chaosSent", .label = "chaos *", .better = Better::Neither, .at = &Figures::chaosSent},
    {.name = "unanswered_*", .oldKey = "unanswered", .label = "unanswered *", .better = Better::Lower,
     .at = &Figures::unanswered, .metric = "kel_bot_unanswered_total",
     .help = "Requests that got no answer within 5 s before their link or the run ended, by request."},
    // Kept for the summary's own lines.
    {.name = "still_waiting_*", .oldKey = "stillWaiting", .label = nullptr, .better = Better::Lower,
     .at = &Figures::stillWaiting},
    {.name = "left", .oldKey = "left", .label = nullptr, .better = Better::Neither, .at = &Figures::left},
    {.name = "dropped_arrivals", .oldKey = "droppedArrivals", .label = nullptr, .better = Better::Lower,
     .at = &Figures::droppedArrivals},

    {.name = "connect", .oldKey = "connectMs", .label = "start to connect", .better = Better::Lower,
     .at = &Figures::connectMs, .metric = "kel_bot_connect_seconds", .help = "From a bot's start to its first connect."},
    {.name = "welcome", .oldKey = "welcomeMs", .label = "start to Welcome", .better = Better::Lower,
     .at = &Figures::welcomeMs, .metric = "kel_bot_welcome_seconds", .help = "From a bot's start to its first Welcome."},
    {.name = "in_world", .oldKey = "inWorldMs", .label = "start to the world", .better = Better::Lower,
     .at = &Figures::inWorldMs, .metric = "kel_bot_in_world_seconds",
     .help = "From a bot's start to its entry into the world."},
    {.name = "reconnect", .oldKey = "reconnectMs", .label = "reconnect to Welcome", .better = Better::Lower,
     .at = &Figures::reconnectMs, .metric = "kel_bot_reconnect_seconds", .help = "From a reconnection to its Welcome."},
    {.name = "rtt", .oldKey = "rttMs", .label = "round trip (ENet)", .better = Better::Lower, .at = &Figures::rttMs,
     .metric = "kel_bot_round_trip_seconds", .help = "ENet's round-trip time, sampled once a second per bot."},
    {.name = "interval", .oldKey = "stateIntervalMs", .label = "PlayerState interval", .better = Better::Own,
     .at = &Figures::stateIntervalMs, .metric = "kel_bot_player_state_interval_seconds",
     .help = "Between two PlayerStates of one bot."},
    // Link health and stalls.
    {.name = "rtt_variance", .oldKey = "rttVarianceMs", .label = "round-trip variance", .better = Better::Lower,
     .at = &Figures::rttVarianceMs, .metric = "kel_bot_round_trip_variance_seconds",
     .help = "ENet's round-trip variance, sampled with the round trip."},
    {.name = "stall", .oldKey = "stallMs", .label = "stall: longest silence", .better = Better::Lower,
     .at = &Figures::stallMs, .metric = "kel_bot_stall_seconds",
     .help = "Per stall episode: the longest silence a waiting bot saw."},
    {.name = "loss", .oldKey = "lossBasisPoints", .label = "ENet's loss estimate", .better = Better::Lower,
     .at = &Figures::lossBasisPoints, .unit = Unit::BasisPoints, .metric = "kel_bot_packet_loss_ratio",
     .help = "ENet's estimate of a link's packet loss (from what it sent again), sampled with the round trip; "
             "not the datagrams --net dropped."},
    {.name = "throttle", .oldKey = "throttleBasisPoints", .label = "packet throttle (ENet)", .better = Better::Higher,
     .at = &Figures::throttleBasisPoints, .unit = Unit::BasisPoints, .metric = "kel_bot_packet_throttle_ratio",
     .help = "The share of its window ENet sends on a link, sampled with the round trip."},
    {.name = "stall_bots", .oldKey = "stallBots", .label = "bots in a stall", .better = Better::Lower,
     .at = &Figures::stallBots, .unit = Unit::Bots, .metric = "kel_bot_stall_bots",
     .help = "Per stall episode: the bots that saw it."},
    {.name = "lateness", .oldKey = "latenessMs", .label = "PlayerState lateness", .better = Better::Own,
     .at = &Figures::latenessMs, .metric = "kel_bot_player_state_lateness_seconds",
     .help = "From when a PlayerState was due, 50 ms after the bot's last one, to the pass that sent it."},
    {.name = "pass", .oldKey = "passUs", .label = "work of a loop pass", .better = Better::Own, .at = &Figures::passUs,
     .unit = Unit::Us, .metric = "kel_bot_pass_work_seconds",
     .help = "The work of one pass of the loop; a pass starts every 5 ms."},
    {.name = "*", .oldKey = "answerMs", .label = "*", .better = Better::Lower, .at = &Figures::answerMs,
     .metric = "kel_bot_answer_seconds", .help = "From a request to its answer, by request."},
    serverSample("server_cpu", "serverCpuBasisPoints", "CPU (%)", &Figures::serverCpuBasisPoints, Unit::BasisPoints,
                 "kel_bot_server_cpu_ratio", "The server's CPU share, sampled once a second (1 is one core)."),
    serverSample("server_rss", "serverRssBytes", "resident memory (MB)", &Figures::serverRssBytes, Unit::Bytes,
                 "kel_bot_server_resident_bytes", "The server's resident memory, sampled once a second."),
    serverSample("server_threads", "serverThreads", "threads", &Figures::serverThreads, Unit::Count,
                 "kel_bot_server_threads", "The server's threads, sampled once a second."),
    serverSample("server_open_files", "serverOpenFiles", "open files", &Figures::serverOpenFiles, Unit::Count,
                 "kel_bot_server_open_files", "The server's open files and sockets, sampled once a second."),
    serverSample("server_drops", "serverSocketDrops", "socket drops a second", &Figures::serverSocketDrops,
                 Unit::Count, "kel_bot_server_socket_drops",
                 "Datagrams the kernel dropped at the server's port in each second: its socket's receive buffer was "
                 "full."),

    {.name = "server_rss_growth", .oldKey = "serverRss", .label = "resident memory growth (MB/min)",
     .better = Better::Lower,
     .at = {&Figures::serverRssFit,
            +[](const Figures& f) -> std::optional<double> {
                const std::optional<double> perSecond = f.serverRssFit.slope();
                if (!perSecond) return std::nullopt;
                return *perSecond * 60.0;
            }},
     .unit = Unit::BytesPerMinute, .metric = "kel_bot_server_resident_growth_bytes_per_second",
     .help = "The slope of a least-squares line through the server's resident memory samples.",
     .section = Section::Server},
    {.name = "server_drops_total", .label = "socket drops in all", .better = Better::Lower,
     .at = +[](const Figures& f) -> std::optional<double> {
         if (f.serverSocketDrops.count() == 0) return std::nullopt;
         return static_cast<double>(f.serverSocketDrops.sum());
     },
     .unit = Unit::Count, .metric = "kel_bot_server_socket_drops_total",
     .help = "Datagrams the kernel dropped at the server's port in the run: its socket's receive buffer was full.",
     .section = Section::Server},
};

// The name or label of one kind of a figure kept per kind.
std::string ofKind(const char* pattern, const char* kind) {
    std::string text = pattern;
    const size_t star = text.find('*');
    if (star != std::string::npos) text.replace(star, 1, kind);
    return text;
}

// The registry as its readers take it: one entry a kind of a figure kept per kind.
struct Registry {
    std::vector<CountFigure> counts;
    std::vector<TimeFigure> times;
    std::vector<ValueFigure> values;
    std::vector<Figure<uint64_t>> counters;
    std::vector<Figure<Histogram>> histograms;
    std::vector<Figure<LineFit>> fits;

    Registry() {
        for (const Row& row : kRows) add(row);
    }

private:
    template <typename T, size_t N>
    void perKind(const Row& row, T Figures::*field, const std::array<const char*, N>& kinds, bool requests) {
        for (size_t k = 0; k < N; ++k) {
            const FigureField<typename T::value_type> one(field, k);
            const std::string name = ofKind(row.name, kinds[k]), oldKey = std::string(row.oldKey) + "." + kinds[k];
            const char* request = requests ? kinds[k] : nullptr;
            if constexpr (std::is_same_v<typename T::value_type, Histogram>) {
                histograms.push_back({name, oldKey, one});
                times.push_back({ofKind(row.label, kinds[k]), name, one, row.metric, row.help, row.unit, request,
                                 row.better, row.section});
            } else {
                counters.push_back({name, oldKey, one});
                if (row.label) {
                    counts.push_back(
                        {name, ofKind(row.label, kinds[k]), row.better, row.metric, row.help, request, row.ofBots, one});
                }
            }
        }
    }
    void add(const Row& row) {
        const Counted& at = row.at;
        if (at.counter) {
            counters.push_back({row.name, row.oldKey, at.counter});
            if (row.label) {
                counts.push_back({row.name, row.label, row.better, row.metric, row.help, nullptr, row.ofBots, at.counter});
            }
        } else if (at.count) {
            counts.push_back(
                {row.name, row.label, row.better, row.metric, row.help, nullptr, row.ofBots, std::nullopt, at.count});
        } else if (at.countersPerRequest) {
            perKind(row, at.countersPerRequest, kRequestNames, true);
        } else if (at.countersPerFault) {
            perKind(row, at.countersPerFault, kFaultNames, false);
        } else if (at.histogram) {
            histograms.push_back({row.name, row.oldKey, at.histogram});
            times.push_back({row.label, row.name, at.histogram, row.metric, row.help, row.unit, nullptr, row.better,
                             row.section});
        } else if (at.histogramsPerRequest) {
            perKind(row, at.histogramsPerRequest, kRequestNames, true);
        } else {
            if (at.fit) fits.push_back({row.name, row.oldKey, at.fit});
            values.push_back({row.label, row.name, row.metric, row.help, row.unit, at.value});
        }
    }
};

const Registry& registry() {
    static const Registry r;
    return r;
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

// What the outputs say of each unit, in the order of Unit: the heading of
// its table, the unit apart and right after a number, and what a
// threshold's number may be.
struct UnitWords {
    const char* heading;
    const char* text;
    const char* suffix;
    const char* takes;
};
constexpr UnitWords kUnitWords[] = {
    {"times (ms)", "ms", " ms", "a time: ms or s"},
    {"kel_bot's loop (ms)", "ms", " ms", "a time: ms, us or s"},
    {"shares (%)", "%", "%", "a share: a number in %"},
    {"bots", "bots", " bots", "a number of bots, without a unit"},
    {"sizes (MB)", "MB", " MB", "a size: B, KB, MB or GB"},
    {"numbers", "", "", "a number, without a unit"},
    {"growth (MB/min)", "MB/min", " MB/min", "a growth: B/min, KB/min, MB/min or GB/min"},
};
static_assert(std::size(kUnitWords) == static_cast<size_t>(Unit::BytesPerMinute) + 1);

}  // namespace

const char* unitHeading(Unit unit) { return kUnitWords[static_cast<size_t>(unit)].heading; }
const char* unitText(Unit unit) { return kUnitWords[static_cast<size_t>(unit)].text; }
const char* unitSuffix(Unit unit) { return kUnitWords[static_cast<size_t>(unit)].suffix; }
const char* unitTakes(Unit unit) { return kUnitWords[static_cast<size_t>(unit)].takes; }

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

std::span<const CountFigure> countFigures() { return registry().counts; }
std::span<const TimeFigure> timeFigures() { return registry().times; }
std::span<const ValueFigure> valueFigures() { return registry().values; }
const std::vector<Figure<uint64_t>>& everyCounter() { return registry().counters; }
const std::vector<Figure<Histogram>>& everyHistogram() { return registry().histograms; }
const std::vector<Figure<LineFit>>& everyLineFit() { return registry().fits; }

const CountFigure* countNamed(std::string_view name) {
    for (const CountFigure& c : countFigures()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

void mergeFigures(Figures& into, const Figures& other) {
    for (size_t t = 0; t < 256; ++t) {
        into.sentMessages[t] += other.sentMessages[t];
        into.sentBytes[t] += other.sentBytes[t];
        into.receivedMessages[t] += other.receivedMessages[t];
        into.receivedBytes[t] += other.receivedBytes[t];
        into.rejectedByCode[t] += other.rejectedByCode[t];
    }
    for (const Figure<uint64_t>& c : everyCounter()) c.field.of(into) += c.field.of(other);
    for (const Figure<Histogram>& h : everyHistogram()) h.field.of(into).merge(h.field.of(other));
    for (const Figure<LineFit>& l : everyLineFit()) l.field.of(into).merge(l.field.of(other));
    for (const NetworkFigures& n : other.networks) {
        const auto same = std::find_if(into.networks.begin(), into.networks.end(),
                                       [&](const NetworkFigures& m) { return m.name == n.name; });
        if (same == into.networks.end()) into.networks.push_back(n);
        else same->merge(n);
    }
}

}  // namespace kel
