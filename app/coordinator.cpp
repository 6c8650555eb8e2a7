#include "app/coordinator.h"

#include <errno.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "fleet/fleet.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/signals.h"
#include "platform/terminal_text.h"
#include "protocol/version.h"
#include "stats/breaking_watch.h"
#include "stats/junit.h"
#include "stats/markdown_report.h"
#include "stats/metrics.h"
#include "stats/report_files.h"
#include "stats/run_reports.h"
#include "stats/summary_json.h"
#include "stats/timeline_points.h"

namespace kel {
namespace {

using nlohmann::json;

// Time for the shards to read the run and make their bots before the common
// start, beyond twice the slowest round trip.
constexpr int64_t kStartLeadMs = 1500;
constexpr uint64_t kMergeEveryMs = 1000;
// The shards send their figures at each second of the common clock; the
// coordinator merges a little later, when those of that second are in.
constexpr uint64_t kMergeAfterMs = 300;
// The report while the run goes on, cut short, as one process writes it.
constexpr uint64_t kReportEveryMs = 10000;
// Room beyond the expected shards, for those that come late and are refused.
constexpr size_t kSparePeers = 16;

// The coordinator's own options, which the shards do not take.
bool coordinatorWord(const std::string& w) {
    for (const char* own : {"--workers", "--coordinate", "--expect", "--join-wait"}) {
        if (w == own || w.rfind(std::string(own) + "=", 0) == 0) return true;
    }
    return w == "--keep-going";
}

std::vector<std::string> shardWords(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!coordinatorWord(words[i])) {
            kept.push_back(words[i]);
        } else if (words[i].find('=') == std::string::npos && words[i] != "--keep-going") {
            ++i;  // its value
        }
    }
    return kept;
}

// A shard's figures file beside the run's: run.json gives run.shard-2.json.
std::string shardFiguresFile(const std::string& path, int index) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string tag = ".shard-" + std::to_string(index);
    return extension ? path.substr(0, dot) + tag + path.substr(dot) : path + tag;
}

struct Shard {
    uint32_t peer = 0;
    std::string address;
    int pid = 0;            // the process, as the shard says; a worker's is the coordinator's child
    int index = 0;          // 1..N once the run is sent
    bool ready = false;
    int64_t offsetMs = 0;   // its clock less the coordinator's
    int64_t rttMs = 0;
    std::optional<RunSummary> latest;  // its figures so far, or its final ones
    std::vector<uint32_t> botRttMs;    // its bots' round trips at its last second
    uint64_t mostStalled = 0;          // the most of its bots stalled at once in its last second
    bool finished = false, lost = false;
    uint64_t lostAtMs = 0;
    int code = 0;
};

// A local worker: its process and the pipe of its standard output.
struct Worker {
    pid_t pid = -1;
    int out = -1;
    std::string pending;  // what it wrote after its last whole line
    bool exited = false;
};

class Coordinator {
public:
    Coordinator(const Settings& settings, const std::vector<std::string>& words)
        : s_(settings), words_(shardWords(words)), expect_(settings.workers > 0 ? settings.workers : settings.expectShards) {}

    int run();

private:
    std::string shardName(const Shard& shard) const {
        std::string name = "shard " + std::to_string(shard.index) + "/" + std::to_string(expect_);
        if (s_.workers > 0) return name + " (worker pid " + std::to_string(shard.pid) + ")";
        return name + " (" + shard.address + ")";
    }
    // The banner without its hint names what ran, as one process's files do.
    std::string runTitle() const {
        const std::string banner = bannerText(s_);
        return banner.substr(0, banner.find(" (--help"));
    }
    bool spawnWorkers(uint16_t port);
    void relayOutput(bool toTheEnd);
    void reapWorkers(uint64_t now);
    void handle(const MessageChannel::Event& e, uint64_t now);
    void start(uint64_t now);
    void lose(Shard& shard, uint64_t now, const char* how);
    void stopAll(const std::string& why);
    RunSummary merged() const;
    void mergeSecond(uint64_t now);
    int finish();
    std::string shardLine(const Shard& shard) const;
    Shard* shardOf(uint32_t peer) {
        for (Shard& sh : shards_) {
            if (sh.peer == peer && !sh.lost && !sh.finished) return &sh;
        }
        return nullptr;
    }

    const Settings& s_;
    std::vector<std::string> words_;
    int expect_;
    std::unique_ptr<MessageChannel> channel_;
    std::vector<Shard> shards_;
    std::vector<Worker> workers_;
    bool started_ = false;
    int64_t startAtMs_ = 0;
    uint64_t nextMergeMs_ = 0;
    std::optional<RunSummary> baseline_;  // --baseline, read before the shards join
    std::optional<BreakingWatch> breaking_;
    std::optional<BreakingPoint> breakingPoint_;
    bool stopSent_ = false;
    StatusLine status_;
    uint64_t nextStatusMs_ = 0;
    std::unique_ptr<MetricsEndpoint> metrics_;  // --metrics: the merged figures
    // --report: the fleet's timeline, a point a second from the merged figures.
    ReportOptions reportOnly_;
    std::unique_ptr<ReportFiles> report_;
    TimelinePoints points_;
    Timeline timeline_;
    uint64_t nextReportMs_ = 0;
};

bool Coordinator::spawnWorkers(uint16_t port) {
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        std::fprintf(stderr, "kel_bot: --workers cannot find its own program (/proc/self/exe)\n");
        return false;
    }
    const std::string join = "127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < s_.workers; ++i) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "kel_bot: --workers cannot start worker %d\n", i + 1);
            return false;
        }
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            const char* argv[] = {"kel_bot", "--join", join.c_str(), nullptr};
            execv(exe, const_cast<char* const*>(argv));
            _exit(127);
        }
        close(fds[1]);
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        workers_.push_back({pid, fds[0], {}, false});
    }
    return true;
}

// The workers' lines reach standard output whole, one at a time; toTheEnd
// (the workers have ended): all they wrote.
void Coordinator::relayOutput(bool toTheEnd) {
    char buffer[65536];
    for (Worker& w : workers_) {
        while (w.out >= 0) {
            const ssize_t got = read(w.out, buffer, sizeof buffer);
            if (got > 0) {
                w.pending.append(buffer, static_cast<size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && errno == EAGAIN && !toTheEnd) {
                break;
            } else {
                close(w.out);
                w.out = -1;
            }
        }
        const size_t lineEnd = w.pending.rfind('\n');
        const size_t end = w.out < 0 ? w.pending.size() : lineEnd == std::string::npos ? 0 : lineEnd + 1;
        for (size_t written = 0; written < end;) {
            const ssize_t put = write(STDOUT_FILENO, w.pending.data() + written, end - written);
            if (put < 0 && errno != EINTR) break;
            if (put > 0) written += static_cast<size_t>(put);
        }
        w.pending.erase(0, end);
    }
}

void Coordinator::reapWorkers(uint64_t now) {
    for (Worker& w : workers_) {
        if (w.exited) continue;
        int status = 0;
        if (waitpid(w.pid, &status, WNOHANG) != w.pid) continue;
        w.exited = true;
        for (Shard& sh : shards_) {
            if (sh.pid == w.pid && !sh.finished && !sh.lost) lose(sh, now, "ended before its run did");
        }
    }
}

void Coordinator::lose(Shard& shard, uint64_t now, const char* how) {
    shard.lost = true;
    shard.lostAtMs = now;
    if (!started_) return;
    const double at = static_cast<double>(static_cast<int64_t>(now) - startAtMs_) / 1000.0;
    Settings slice = s_;
    slice.shardIndex = shard.index;
    slice.shardCount = expect_;
    const FleetSlice bots = slice.slice();
    // Its bots stay in the fleet's count, as bots that ended: with the figures they had when it was lost.
    RunSummary& last = shard.latest ? *shard.latest : shard.latest.emplace();
    last.fleet.bots = std::max<uint64_t>(last.fleet.bots, bots.count);
    last.fleet.byPhase = {};
    last.fleet.byPhase[static_cast<size_t>(LinkPhase::Finished)] = last.fleet.bots;
    std::fprintf(stderr, "kel_bot: %s lost at %.1f s (%s): its %zu bots (%s%zu to %s%zu) counted lost\n",
                 shardName(shard).c_str(), at, how, bots.count, s_.bot.baseName.c_str(), bots.first + 1,
                 s_.bot.baseName.c_str(), bots.first + bots.count);
    if (s_.keepGoing) return;
    last.validAsRead = false;
    // Without its bots the run is not the one asked for: the others stop too.
    stopAll(shardName(shard) + " was lost");
}

void Coordinator::stopAll(const std::string& why) {
    if (stopSent_) return;
    stopSent_ = true;
    for (const Shard& sh : shards_) {
        if (!sh.lost && !sh.finished) channel_->send(sh.peer, json{{"type", shard_message::kStop}, {"why", why}}.dump());
    }
    channel_->flush();
}

void Coordinator::handle(const MessageChannel::Event& e, uint64_t now) {
    using Kind = MessageChannel::Event::Kind;
    if (e.kind == Kind::Connected) return;
    Shard* shard = shardOf(e.peer);
    if (e.kind == Kind::Gone) {
        if (shard) {
            if (started_) {
                lose(*shard, now, "its link is gone");
            } else {
                std::fprintf(stderr, "kel_bot: the shard at %s left before the run started\n", shard->address.c_str());
                shards_.erase(shards_.begin() + (shard - shards_.data()));
            }
        }
        return;
    }
    const json m = json::parse(e.text, nullptr, false);
    if (!m.is_object()) return;
    const std::string type = m.value("type", "");
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "kel_bot: refused the shard at %s: %s\n", channel_->peerAddress(e.peer).c_str(), why.c_str());
        channel_->send(e.peer, json{{"type", shard_message::kRefused}, {"why", why}}.dump());
        channel_->close(e.peer);
    };
    if (type == shard_message::kJoin) {
        const std::string version = m.value("version", "");
        if (version != KEL_VERSION) {
            refuse("it runs kel_bot " + printable(version) + ", the coordinator kel_bot " KEL_VERSION);
        } else if (started_) {
            refuse(format("the run started %.1f s ago and takes no shards after its start",
                          static_cast<double>(static_cast<int64_t>(now) - startAtMs_) / 1000.0));
        } else if (static_cast<int>(shards_.size()) >= expect_) {
            refuse("the run has its " + std::to_string(expect_) + " shards already");
        } else {
            Shard sh;
            sh.peer = e.peer;
            sh.address = channel_->peerAddress(e.peer);
            sh.pid = m.value("pid", 0);
            shards_.push_back(sh);
        }
        return;
    }
    if (!shard) return;
    if (type == shard_message::kPing) {
        // The clock as it is now: `now` was read before the wait for this message.
        channel_->send(e.peer, json{{"type", shard_message::kPong}, {"t", m.value("t", int64_t{0})},
                                    {"clock", static_cast<int64_t>(nowMs())}}.dump());
        channel_->flush();
    } else if (type == shard_message::kReady) {
        shard->ready = true;
        shard->offsetMs = -m.value("offsetMs", int64_t{0});
        shard->rttMs = m.value("rttMs", int64_t{0});
    } else if (type == shard_message::kFigures || type == shard_message::kFinal) {
        std::string error;
        std::optional<RunSummary> figures = fromJson(m.value("summary", json::object()).dump(), error);
        if (!figures) {
            std::fprintf(stderr, "kel_bot: %s sent figures that do not read (%s)\n", shardName(*shard).c_str(),
                         error.c_str());
            return;
        }
        shard->latest = std::move(figures);
        shard->botRttMs = m.value("rttMs", std::vector<uint32_t>{});
        // The figures' JSON form keeps no bots stalled now: they travel beside it.
        shard->latest->fleet.stalled = m.value("stalled", uint64_t{0});
        shard->mostStalled = m.value("mostStalled", uint64_t{0});
        if (report_) {
            // Each shard's episodes as it saw them, in the order they began (Figures::stalls counts each).
            for (const StallEpisode& episode : m.value("stalls", std::vector<StallEpisode>{})) {
                std::vector<StallEpisode>& all = timeline_.stalls;
                all.insert(std::upper_bound(all.begin(), all.end(), episode,
                                            [](const StallEpisode& a, const StallEpisode& b) { return a.startMs < b.startMs; }),
                           episode);
            }
        }
        if (type == shard_message::kFinal) {
            shard->finished = true;
            shard->code = m.value("code", 0);
        }
    }
}

void Coordinator::start(uint64_t now) {
    started_ = true;
    int64_t slowest = 0;
    for (const Shard& sh : shards_) slowest = std::max(slowest, sh.rttMs);
    startAtMs_ = static_cast<int64_t>(now) + kStartLeadMs + 2 * slowest;
    nextMergeMs_ = static_cast<uint64_t>(startAtMs_) + kMergeEveryMs + kMergeAfterMs;
    nextStatusMs_ = nextMergeMs_ - kMergeEveryMs + static_cast<uint64_t>(s_.reports.statsEverySeconds) * 1000;
    nextReportMs_ = nextMergeMs_ - kMergeEveryMs + kReportEveryMs;
    for (size_t i = 0; i < shards_.size(); ++i) {
        Shard& sh = shards_[i];
        sh.index = static_cast<int>(i) + 1;
        json run{{"type", shard_message::kRun}, {"words", words_}, {"plan", s_.reports.setup.planText},
                 {"shard", sh.index}, {"of", expect_}, {"local", s_.workers > 0}, {"startAt", startAtMs_}};
        if (s_.workers > 0 && !s_.reports.summaryJsonPath.empty()) {
            run["figuresFile"] = shardFiguresFile(s_.reports.summaryJsonPath, sh.index);
        }
        channel_->send(sh.peer, run.dump());
    }
    channel_->flush();
    if (s_.stopOnFail) breaking_.emplace(s_.reports.thresholds);
    const std::string banner = bannerText(s_);
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);
}

RunSummary Coordinator::merged() const {
    RunSummary all;
    bool first = true;
    for (const Shard& sh : shards_) {
        if (!sh.latest) continue;
        if (first) {
            all = *sh.latest;
            first = false;
        } else {
            all.merge(*sh.latest);
        }
    }
    return all;
}

// Once a second: the whole fleet's figures, its status line, its breaking
// point, its metrics and its report's point.
void Coordinator::mergeSecond(uint64_t now) {
    nextMergeMs_ += kMergeEveryMs;
    const bool statusDue = s_.reports.statsEverySeconds > 0 && now >= nextStatusMs_;
    if (!breaking_ && !statusDue && !metrics_ && !report_) return;
    const RunSummary all = merged();
    // The second the shards' figures are of.
    const uint64_t elapsed = now - kMergeAfterMs - static_cast<uint64_t>(startAtMs_);
    std::vector<uint32_t> rtt;
    for (const Shard& sh : shards_) {
        if (!sh.lost) rtt.insert(rtt.end(), sh.botRttMs.begin(), sh.botRttMs.end());
    }
    std::sort(rtt.begin(), rtt.end());
    if (metrics_) {
        std::vector<PhaseCounts> byShard;
        for (const Shard& sh : shards_) byShard.push_back(sh.latest ? sh.latest->fleet.byPhase : PhaseCounts{});
        metrics_->publish(all.figures, all.fleet, byShard);
    }
    if (report_) {
        // Each shard's most stalled at once in its second, added up: at most what the fleet had at once.
        uint64_t mostStalled = 0;
        for (const Shard& sh : shards_) mostStalled += sh.lost ? 0 : sh.mostStalled;
        timeline_.points.push_back(points_.next(all.figures, all.fleet, rtt, mostStalled, elapsed));
        if (now >= nextReportMs_) {
            nextReportMs_ += kReportEveryMs;
            RunSummary soFar = all;
            soFar.server = s_.host + ":" + std::to_string(s_.port);
            soFar.setup = s_.reports.setup;
            report_->post(soFar, timeline_);
        }
    }
    if (breaking_ && !breakingPoint_) {
        const uint64_t inWorld = all.fleet.byPhase[static_cast<size_t>(LinkPhase::InWorld)];
        if (auto point = breaking_->judge(all.figures, inWorld, elapsed)) {
            std::fprintf(stderr, "kel_bot: breaking point: %s\n", point->text().c_str());
            breakingPoint_ = std::move(point);
            stopAll("the fleet's breaking point: " + breakingPoint_->text());
        }
    }
    if (statusDue) {
        nextStatusMs_ += static_cast<uint64_t>(s_.reports.statsEverySeconds) * 1000;
        std::fprintf(stderr, "%s\n", status_.next(all.figures, all.fleet, rtt, elapsed).c_str());
    }
}

std::string Coordinator::shardLine(const Shard& sh) const {
    const uint64_t bots = sh.latest ? sh.latest->fleet.bots : 0;
    const bool valid = !sh.lost && sh.latest && sh.latest->valid();
    std::string line = format("  %s: %llu bots, lateness p99 %llu ms, %s, clock offset %+lld ms, round trip %lld ms",
                              shardName(sh).c_str(), static_cast<unsigned long long>(bots),
                              static_cast<unsigned long long>(sh.latest ? sh.latest->figures.latenessMs.percentile(0.99) : 0),
                              valid ? "valid" : "not valid", static_cast<long long>(sh.offsetMs),
                              static_cast<long long>(sh.rttMs));
    if (sh.lost) line += ", lost";
    return line + "\n";
}

int Coordinator::finish() {
    RunSummary all = merged();
    const bool lost = std::any_of(shards_.begin(), shards_.end(), [](const Shard& sh) { return sh.lost; });
    if (lost && !s_.keepGoing) all.validAsRead = false;
    all.server = s_.host + ":" + std::to_string(s_.port);
    all.setup = s_.reports.setup;
    if (breakingPoint_) all.shape.breakingPoint = breakingPoint_;
    const ReportOptions& o = s_.reports;
    const RunSummary* base = baseline_ ? &*baseline_ : nullptr;
    const std::vector<ThresholdResult> results = judgeThresholds(o.thresholds, all, base);
    int code = reportSummary(results, all, o.summary ? stderr : nullptr);
    if (o.summary) {
        std::fprintf(stderr, "shards: %d\n", expect_);
        for (const Shard& sh : shards_) std::fputs(shardLine(sh).c_str(), stderr);
    }
    if (breakingPoint_) code = std::max(code, 3);
    for (const Shard& sh : shards_) code = std::max(code, sh.code);
    if (lost && !s_.keepGoing) code = 4;
    bool written = true;
    if (!o.summaryJsonPath.empty()) {
        json file = json::parse(toJson(all));
        json shards = json::array();
        for (const Shard& sh : shards_) {
            shards.push_back({{"shard", sh.index}, {"address", sh.address}, {"pid", sh.pid},
                              {"bots", sh.latest ? sh.latest->fleet.bots : 0},
                              {"latenessP99Ms", sh.latest ? sh.latest->figures.latenessMs.percentile(0.99) : 0},
                              {"valid", !sh.lost && sh.latest && sh.latest->valid()}, {"lost", sh.lost},
                              {"clockOffsetMs", sh.offsetMs}, {"rttMs", sh.rttMs}});
        }
        file["shards"] = shards;
        written = writeFinalFile("--summary-json", o.summaryJsonPath, file.dump(2) + "\n");
    }
    if (!o.junitPath.empty()) {
        written = writeFinalFile("--junit", o.junitPath, junitXml(results, static_cast<double>(all.durationMs) / 1000.0)) &&
                  written;
    }
    if (report_) written = report_->finish(all, timeline_, results) && written;
    if (!o.markdownPath.empty()) {
        written = writeFinalFile("--markdown", o.markdownPath, markdownReport(runTitle(), all, results, nullptr)) && written;
    }
    return written ? code : std::max(code, 1);
}

int Coordinator::run() {
    std::string host, error;
    uint16_t port = 0;
    if (s_.workers > 0) {
        host = "127.0.0.1";
    } else if (!splitHostPort(s_.coordinateAddress, host, port)) {
        std::fprintf(stderr, "kel_bot: --coordinate needs HOST:PORT, not %s\n", printable(s_.coordinateAddress).c_str());
        return 2;
    }
    error = unwritableFile({{"--summary-json", s_.reports.summaryJsonPath}, {"--junit", s_.reports.junitPath},
                            {"--markdown", s_.reports.markdownPath}, {"--report", s_.reports.reportPath}});
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", printable(error).c_str());
        return 2;
    }
    if (!s_.reports.baselinePath.empty()) {
        baseline_ = readFiguresFile(s_.reports.baselinePath, error);
        if (!baseline_) {
            std::fprintf(stderr, "kel_bot: --baseline cannot read %s (%s)\n", s_.reports.baselinePath.c_str(), error.c_str());
            return 2;
        }
    }
    if (!s_.reports.reportPath.empty()) {
        reportOnly_.reportPath = s_.reports.reportPath;
        reportOnly_.thresholds = s_.reports.thresholds;
        reportOnly_.baselinePath = s_.reports.baselinePath;
        report_ = std::make_unique<ReportFiles>(reportOnly_, runTitle(), baseline_);
    }
    if (!s_.reports.metricsAddress.empty()) {
        metrics_ = openMetrics(s_.reports.metricsAddress, error);
        if (!metrics_) {
            std::fprintf(stderr, "%s\n", printable(error).c_str());
            return 2;
        }
    }
    if (enet_initialize() != 0) return 1;
    channel_ = MessageChannel::listen(host, port, static_cast<size_t>(expect_) + kSparePeers, error);
    if (!channel_) {
        std::fprintf(stderr, "kel_bot: --coordinate: %s\n", printable(error).c_str());
        return 2;
    }
    installInterruptHandler();
    if (s_.workers > 0 && !spawnWorkers(channel_->port())) return 1;
    const uint64_t joinBy = nowMs() + static_cast<uint64_t>(s_.joinWaitSeconds) * 1000;
    for (;;) {
        const uint64_t now = nowMs();
        for (const MessageChannel::Event& e : channel_->service(10)) {
            try {
                handle(e, now);
            } catch (const json::exception& x) {
                // Whoever sent it, a message of another shape is passed over, not the end of the run.
                std::fprintf(stderr, "kel_bot: passed over a message from %s that does not read (%s)\n",
                             channel_->peerAddress(e.peer).c_str(), printable(x.what()).c_str());
            }
        }
        relayOutput(false);
        reapWorkers(now);
        if (!started_) {
            const auto ready = std::count_if(shards_.begin(), shards_.end(), [](const Shard& sh) { return sh.ready; });
            if (ready == expect_) {
                start(now);
            } else if (now >= joinBy || stopRequested() ||
                       std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.exited; })) {
                if (!stopRequested()) {
                    std::fprintf(stderr, "kel_bot: %s: %lld of %d shards joined within %d s (--join-wait); no run\n",
                                 s_.workers > 0 ? "--workers" : "--expect", static_cast<long long>(ready), expect_,
                                 s_.joinWaitSeconds);
                }
                stopAll("the run did not start: not every shard joined");
                for (const Worker& w : workers_) {
                    if (!w.exited) kill(w.pid, SIGTERM);
                }
                for (const Worker& w : workers_) {
                    if (!w.exited) waitpid(w.pid, nullptr, 0);
                }
                relayOutput(true);
                return 2;
            }
            continue;
        }
        if (stopRequested()) stopAll("the coordinator was interrupted");
        if (now >= nextMergeMs_) mergeSecond(now);
        if (std::all_of(shards_.begin(), shards_.end(), [](const Shard& sh) { return sh.finished || sh.lost; })) break;
    }
    for (const Shard& sh : shards_) {
        if (!sh.lost) channel_->close(sh.peer);
    }
    channel_->service(50);
    channel_->flush();
    for (Worker& w : workers_) {
        if (!w.exited) waitpid(w.pid, nullptr, 0);
        w.exited = true;
    }
    relayOutput(true);
    const int code = finish();
    std::printf("kel_bot finished\n");
    std::fflush(stdout);
    return code;
}

}  // namespace

int runCoordinator(const Settings& settings, const std::vector<std::string>& words) {
    Coordinator coordinator(settings, words);
    return coordinator.run();
}

}  // namespace kel
