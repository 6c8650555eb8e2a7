#include "stats/figure_table.h"

#include <numeric>
#include <vector>

#include "protocol/catalogue.h"

namespace kel {
namespace {

constexpr size_t phase(LinkPhase p) { return static_cast<size_t>(p); }

uint64_t sum(const PerRequest<uint64_t>& counts) { return std::accumulate(counts.begin(), counts.end(), uint64_t{0}); }

uint64_t bothWays(const RunSummary& s, uint64_t PathTally::*field) {
    const NetTally all = netTotal(s.figures);
    return all.up.*field + all.down.*field;
}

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
        CountFigure{"sends_lost", "datagrams not taken by the kernel", "kel_bot_sends_lost_total",
                    "Datagrams the kernel did not take (a full socket buffer, a refused batched send).",
                    [](const RunSummary& s) { return s.figures.sendsLost; }},
        CountFigure{"net_dropped", "datagrams dropped by --net", "kel_bot_net_dropped_total",
                    "Datagrams the shaped links (--net) dropped, both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::dropped); }},
        CountFigure{"net_duplicated", "datagrams duplicated by --net", "kel_bot_net_duplicated_total",
                    "Datagrams the shaped links (--net) delivered twice, both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::duplicated); }},
        CountFigure{"net_reordered", "datagrams reordered by --net", "kel_bot_net_reordered_total",
                    "Datagrams that overtook others on the shaped links (--net), both ways.",
                    [](const RunSummary& s) { return bothWays(s, &PathTally::reordered); }},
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
    };
    for (size_t r = 0; r < kRequestKinds; ++r) {
        list.push_back({kRequestNames[r], kRequestNames[r], {&Figures::answerMs, r}, "kel_bot_answer_seconds",
                        "From a request to its answer, by request.", kRequestNames[r]});
    }
    return list;
}

}  // namespace

std::span<const CountFigure> countFigures() {
    static const std::vector<CountFigure> list = makeCounts();
    return list;
}

std::span<const TimeFigure> timeFigures() {
    static const std::vector<TimeFigure> list = makeTimes();
    return list;
}

}  // namespace kel
