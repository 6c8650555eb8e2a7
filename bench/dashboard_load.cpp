// How long the live dashboard takes to show an hour of a run: 3,600 points
// of every column, served by the real WebDashboard, loaded in headless
// Chromium (tests/drive_chromium.py) until every chart is drawn; then the
// page's long tasks (over 50 ms, the redraws of a new second among them)
// while 5 more seconds come.
//   build/bench/kel_dashboard_load [SECONDS=3600]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/request_kind.h"
#include "stats/dashboard_feed.h"
#include "stats/web_dashboard.h"

int main(int argc, char** argv) {
    using namespace kel;
    const long seconds = argc > 1 ? std::atol(argv[1]) : 3600;
    std::string why;
    auto web = WebDashboard::listen("127.0.0.1:0", drawDashboardToken(), why);
    if (!web) {
        std::fprintf(stderr, "kel_dashboard_load: %s\n", why.c_str());
        return 1;
    }
    web->describe(dashboardColumns());
    ShapeFigures shape;
    TimelinePoint before;
    for (long s = 1; s <= seconds; ++s) {
        TimelinePoint p;
        p.ms = static_cast<uint64_t>(s) * 1000;
        const uint64_t bots = static_cast<uint64_t>(std::min<long>(4095, s * 2));
        p.byPhase = {bots / 50, 0, 0, bots - bots / 50, static_cast<uint64_t>(s % 7), 0};
        p.playerStates = before.playerStates + bots * 20;
        p.allAnswers = {bots, static_cast<uint64_t>(5 + s % 13), static_cast<uint64_t>(40 + s % 97)};
        for (size_t k = 0; k < kRequestKinds; ++k) p.answers[k] = {10, 5 + k, static_cast<uint64_t>(30 + (s * (k + 1)) % 80)};
        p.rttP50Ms = static_cast<uint32_t>(5 + s % 9);
        p.rttP99Ms = static_cast<uint32_t>(30 + s % 41);
        p.stalled = static_cast<uint64_t>(s % 17 == 0 ? 40 : 0);
        p.timeouts = before.timeouts + static_cast<uint64_t>(s % 5 == 0);
        p.linkDrops = before.linkDrops + static_cast<uint64_t>(s % 11 == 0);
        p.serverSampled = true;
        p.serverCpuBasisPoints = static_cast<uint64_t>(3000 + (s * 37) % 5000);
        p.serverRssBytes = static_cast<uint64_t>(200e6 + static_cast<double>(s) * 1e5);
        if (s % 300 == 0) shape.events.push_back({p.ms, "dashboard: target " + std::to_string(bots) + " bots"});
        DashboardState state{"an hour of a run", "127.0.0.1:28970", p.ms, bots, bots};
        state.shape = &shape;
        web->publish(dashboardPoint(p, s > 1 ? &before : nullptr, {120, 3}), dashboardState(state));
        before = p;
    }
    const std::string command =
        "python3 " KEL_SOURCE_DIR "/tests/drive_chromium.py " + web->url() +
        " \"wait:Number(document.getElementById('points').textContent) >= " + std::to_string(seconds) +
        " && document.querySelectorAll('.chart canvas').length > 10\" 'eval:Math.round(performance.now())'"
        " \"eval:new Promise(done => { const long = []; new PerformanceObserver(l => long.push(...l.getEntries()"
        ".map(e => Math.round(e.duration)))).observe({type: 'longtask'}); setTimeout(() => done(long), 5500); })\"";
    // A second more every second, as a run adds them.
    std::atomic<bool> stop = false;
    std::thread more([&] {
        for (long s = seconds + 1; !stop; ++s) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            TimelinePoint p = before;
            p.ms = static_cast<uint64_t>(s) * 1000;
            DashboardState state{"an hour of a run", "127.0.0.1:28970", p.ms, 4095, 4095};
            state.shape = &shape;
            web->publish(dashboardPoint(p, &before, {}), dashboardState(state));
        }
    });
    std::FILE* out = popen(command.c_str(), "r");
    char drawn[256] = {}, longTasks[4096] = {};
    const bool read = out && std::fgets(drawn, sizeof drawn, out) && std::fgets(longTasks, sizeof longTasks, out);
    const int code = out ? pclose(out) : -1;
    stop = true;
    more.join();
    if (!read || code != 0) {
        std::fprintf(stderr, "kel_dashboard_load: the browser did not show the page\n");
        return 1;
    }
    const auto value = [](const char* line) { return std::string(line).substr(6, std::strlen(line) - 7); };
    std::printf("%ld points, 29 columns, 11 charts: drawn %s ms after the page was asked for (within the 100 ms of a poll)\n"
                "long tasks (ms) over the next 5.5 s, a second added each second: %s\n",
                seconds, value(drawn).c_str(), value(longTasks).c_str());
    return 0;
}
