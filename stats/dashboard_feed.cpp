#include "stats/dashboard_feed.h"

#include <nlohmann/json.hpp>

#include "core/request_kind.h"
#include "stats/summary.h"

namespace kel {
namespace {

using nlohmann::json;

// Server and file text may hold any bytes: what is not UTF-8 is replaced, not thrown over.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

json timeOrNull(const WindowTimes& w, bool p99) {
    if (w.count == 0) return nullptr;
    return p99 ? w.p99Ms : w.p50Ms;
}

}  // namespace

std::string dashboardColumns(const std::vector<std::string>& networks) {
    json names = json::array({"s"});
    json charts = json::array();
    const auto chart = [&](const char* title, const char* unit, std::vector<std::string> series) {
        json columns = json::array();
        for (std::string& name : series) {
            columns.push_back(names.size());
            names.push_back(std::move(name));
        }
        charts.push_back({{"title", title}, {"unit", unit}, {"series", columns}});
    };
    chart("Bots by state", "bots", {kPhaseNames.begin(), kPhaseNames.end()});
    chart("Updates sent a second", "PlayerStates/s", {"updates/s"});
    chart("Answer times, every kind", "ms", {"p50", "p99"});
    std::vector<std::string> kinds;
    for (const char* name : kRequestNames) kinds.push_back(std::string(name) + " p99");
    chart("Answer p99 by kind", "ms", kinds);
    chart("Round trip (ENet)", "ms", {"rtt p50", "rtt p99"});
    chart("ENet loss p99", "%", {"loss p99"});
    chart("Bots stalled at once", "bots", {"stalled"});
    chart("Errors and timeouts a second", "a second",
          {"connect failures", "server disconnects", "rejections", "link drops", "timeouts"});
    chart("Server CPU (--server-pid)", "% of a core", {"server CPU"});
    chart("Server memory (--server-pid)", "MB", {"server RSS"});
    chart("Server socket drops a second (--server-pid)", "datagrams/s", {"socket drops"});
    if (!networks.empty()) {
        std::vector<std::string> series;
        for (const std::string& name : networks) series.push_back("rtt p99 " + name);
        chart("Round trip p99 by network", "ms", series);
    }
    return dumped({{"names", names}, {"charts", charts}});
}

std::string dashboardPoint(const TimelinePoint& p, const TimelinePoint* before, const DashboardExtras& extras) {
    json a = json::array();
    a.push_back(static_cast<double>(p.ms) / 1000.0);
    for (uint64_t n : p.byPhase) a.push_back(n);
    const TimelinePoint none{};
    const TimelinePoint& b = before ? *before : none;
    const double seconds = before && p.ms > b.ms ? static_cast<double>(p.ms - b.ms) / 1000.0 : 1.0;
    a.push_back(static_cast<double>(p.playerStates - b.playerStates) / seconds);
    a.push_back(timeOrNull(p.allAnswers, false));
    a.push_back(timeOrNull(p.allAnswers, true));
    for (const WindowTimes& w : p.answers) a.push_back(timeOrNull(w, true));
    a.push_back(p.rttP50Ms ? json(p.rttP50Ms) : json(nullptr));
    a.push_back(p.rttP99Ms ? json(p.rttP99Ms) : json(nullptr));
    a.push_back(extras.lossP99BasisPoints ? json(static_cast<double>(*extras.lossP99BasisPoints) / 100.0) : json(nullptr));
    a.push_back(p.stalled);
    for (const auto count : {&TimelinePoint::connectFailures, &TimelinePoint::serverDisconnects,
                             &TimelinePoint::rejections, &TimelinePoint::linkDrops, &TimelinePoint::timeouts}) {
        a.push_back(p.*count - b.*count);
    }
    if (p.serverSampled) {
        a.push_back(static_cast<double>(p.serverCpuBasisPoints) / 100.0);
        a.push_back(static_cast<double>(p.serverRssBytes) / 1e6);
    } else {
        a.push_back(nullptr);
        a.push_back(nullptr);
    }
    a.push_back(extras.socketDrops ? json(*extras.socketDrops) : json(nullptr));
    for (const std::optional<uint64_t>& ms : extras.networkRttP99Ms) a.push_back(ms ? json(*ms) : json(nullptr));
    return dumped(a);
}

std::string dashboardState(const DashboardState& s) {
    json thresholds = json::array();
    for (const ThresholdResult& r : s.thresholds) {
        thresholds.push_back({{"text", r.threshold.text},
                              {"holding", r.passed},
                              {"now", r.measured ? figureText(r.threshold, *r.measured) : "no samples yet"}});
    }
    json marks = json::array();
    if (s.shape) {
        for (const StageFigures& st : s.shape->stages) marks.push_back({{"s", st.endMs / 1000.0}, {"text", st.name + " ends"}});
        for (const EventFigures& e : s.shape->events) marks.push_back({{"s", e.atMs / 1000.0}, {"text", e.text}});
        if (s.shape->breakingPoint) {
            marks.push_back({{"s", s.shape->breakingPoint->atMs / 1000.0},
                             {"text", "breaking point: " + s.shape->breakingPoint->text()}});
        }
    }
    json files = json::array();
    for (size_t i = 0; i < s.files.size(); ++i) files.push_back({{"name", s.files[i]}, {"url", "/file/" + std::to_string(i)}});
    return dumped({{"title", s.title},
                   {"server", s.server},
                   {"s", static_cast<double>(s.elapsedMs) / 1000.0},
                   {"bots", s.bots},
                   {"inWorld", s.inWorld},
                   {"controls", s.controls},
                   {"openModel", s.openModel},
                   {"thresholds", thresholds},
                   {"marks", marks},
                   {"log", s.log},
                   {"over", s.over},
                   {"files", files}});
}

}  // namespace kel
