#include "stats/metrics.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>

#include "platform/http_server.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Bucket bounds of the histograms in their unit's base: seconds, a ratio
// (a server's CPU share may pass one core), a number, bytes.
constexpr double kBoundsSeconds[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                                     0.5,   1,     2,     5,    10,   30,   60};
constexpr double kBoundsPassSeconds[] = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 1};
constexpr double kBoundsRatio[] = {0.0001, 0.001, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 4, 8, 16};
constexpr double kBoundsBots[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kBoundsBytes[] = {16 * kMiB,   64 * kMiB,   256 * kMiB,  512 * kMiB,   1024 * kMiB,
                                   2048 * kMiB, 4096 * kMiB, 8192 * kMiB, 16384 * kMiB, 65536 * kMiB};

// A unit's bounds, and how many of a histogram's values make one of its base.
struct MetricScale {
    std::span<const double> bounds;
    double perBase;
};

MetricScale scaleOf(Unit unit) {
    switch (unit) {
        case Unit::Ms: return {kBoundsSeconds, 1000.0};
        case Unit::Us: return {kBoundsPassSeconds, 1e6};
        case Unit::BasisPoints: return {kBoundsRatio, 10000.0};
        case Unit::Bots:
        case Unit::Count: return {kBoundsBots, 1.0};
        case Unit::Bytes: return {kBoundsBytes, 1.0};
        case Unit::BytesPerMinute: return {{}, 60.0};  // a gauge, per second
    }
    return {kBoundsSeconds, 1000.0};
}
constexpr std::array<const char*, kLinkPhaseCount> kPhaseLabels = {"connecting", "connected",    "welcomed",
                                                                   "in_world",   "link_dropped", "finished"};


ClientMetric labelled(const char* name, const std::string& value) {
    ClientMetric m;
    m.label.push_back({name, value});
    return m;
}

MetricFamily family(const char* name, const char* help, MetricType type) { return {name, help, type, {}}; }

// A figure of one kind of request carries its kind as the label `request`.
ClientMetric metricOf(const char* request) { return request ? labelled("request", request) : ClientMetric{}; }

// Figures that share a metric name (one per kind of request) stand next to
// each other in their table: they make one family.
void add(std::vector<MetricFamily>& out, const char* name, const char* help, MetricType type, ClientMetric m) {
    if (out.empty() || out.back().name != name) out.push_back(family(name, help, type));
    out.back().metric.push_back(std::move(m));
}

ClientMetric counter(const char* request, double value) {
    ClientMetric m = metricOf(request);
    m.counter.value = value;
    return m;
}

ClientMetric histogram(const char* request, const Histogram& h, Unit unit) {
    ClientMetric m = metricOf(request);
    const MetricScale scale = scaleOf(unit);
    m.histogram.sample_count = h.count();
    m.histogram.sample_sum = static_cast<double>(h.sum()) / scale.perBase;
    // A bucket counts under a bound when all of it lies under; the one that
    // straddles a bound counts above it (values within 1% below the bound),
    // unless the largest value, which is kept exactly, lies under the bound:
    // a share of 100% counts under 1.
    const auto filled = h.filled();
    size_t next = 0;
    uint64_t cumulative = 0;
    for (const double bound : scale.bounds) {
        const auto boundValue = static_cast<uint64_t>(std::llround(bound * scale.perBase));
        while (next < filled.size() && Histogram::bucketTop(filled[next].first) <= boundValue) cumulative += filled[next++].second;
        m.histogram.bucket.push_back({h.max() <= boundValue ? h.count() : cumulative, bound});
    }
    m.histogram.bucket.push_back({h.count(), std::numeric_limits<double>::infinity()});
    return m;
}

std::string typeLabel(size_t type) {
    const char* name = msg::messageName(static_cast<uint8_t>(type));
    return name ? name : std::to_string(type);
}

struct Published {
    RunSummary run;
    std::vector<PhaseCounts> shards;
};

ClientMetric phaseGauge(ClientMetric m, size_t phase, const PhaseCounts& counts) {
    m.label.push_back({"state", kPhaseLabels[phase]});
    m.gauge.value = static_cast<double>(counts[phase]);
    return m;
}

// Whole families from what the loop published last.
std::vector<MetricFamily> families(const Published& published) {
    const RunSummary& p = published.run;
    const Figures& f = p.figures;
    std::vector<MetricFamily> out;
    MetricFamily bots = family("kel_bot_bots", "Bots of this run by the state of their link.", MetricType::Gauge);
    for (size_t i = 0; i < std::size(kPhaseLabels); ++i) bots.metric.push_back(phaseGauge({}, i, p.fleet.byPhase));
    out.push_back(bots);
    if (!published.shards.empty()) {
        MetricFamily byShard = family("kel_bot_shard_bots", "Bots of each shard of a coordinated run by the state of their link.",
                                      MetricType::Gauge);
        for (size_t k = 0; k < published.shards.size(); ++k) {
            for (size_t i = 0; i < std::size(kPhaseLabels); ++i) {
                byShard.metric.push_back(phaseGauge(labelled("shard", std::to_string(k + 1)), i, published.shards[k]));
            }
        }
        out.push_back(byShard);
    }
    const auto byType = [&](const char* name, const char* help, const std::array<uint64_t, 256>& counts) {
        MetricFamily fam = family(name, help, MetricType::Counter);
        for (size_t t = 0; t < counts.size(); ++t) {
            if (counts[t] == 0) continue;
            ClientMetric m = labelled("type", typeLabel(t));
            m.counter.value = static_cast<double>(counts[t]);
            fam.metric.push_back(m);
        }
        out.push_back(fam);
    };
    byType("kel_bot_messages_sent_total", "Messages the bots sent, by type.", f.sentMessages);
    byType("kel_bot_sent_bytes_total", "Bytes of the messages the bots sent, by type.", f.sentBytes);
    byType("kel_bot_messages_received_total", "Messages the bots received, by type.", f.receivedMessages);
    byType("kel_bot_received_bytes_total", "Bytes of the messages the bots received, by type.", f.receivedBytes);
    MetricFamily rejected = family("kel_bot_rejections_total", "Rejected messages, by code.", MetricType::Counter);
    for (size_t code = 0; code < f.rejectedByCode.size(); ++code) {
        if (f.rejectedByCode[code] == 0) continue;
        ClientMetric m = labelled("code", std::to_string(code));
        m.counter.value = static_cast<double>(f.rejectedByCode[code]);
        rejected.metric.push_back(m);
    }
    out.push_back(rejected);
    for (const CountFigure& c : countFigures()) {
        if (!c.metric) continue;
        add(out, c.metric, c.help, MetricType::Counter, counter(c.request, static_cast<double>(c.value(p))));
    }
    MetricFamily stalled = family("kel_bot_stalled_bots", "Bots that wait for the server and hear nothing from it.",
                                  MetricType::Gauge);
    stalled.metric.emplace_back().gauge.value = static_cast<double>(p.fleet.stalled);
    out.push_back(stalled);
    for (const TimeFigure& t : timeFigures()) {
        add(out, t.metric, t.help, MetricType::Histogram, histogram(t.request, t.histogram.of(f), t.unit));
    }
    for (const ValueFigure& v : valueFigures()) {
        const std::optional<double> value = v.value(p);
        if (!value) continue;
        ClientMetric m;
        m.gauge.value = *value / scaleOf(v.unit).perBase;
        add(out, v.metric, v.help, MetricType::Gauge, m);
    }
    return out;
}

}  // namespace

// A scraper asks for a page and goes: one request a connection, and a
// client that has not sent it whole within a second of connecting, or takes
// nothing of its answer for two seconds, is dropped, so idle and trickling
// clients hold a place briefly and no client holds up another. One address
// may hold three quarters of the places: a local process that fills them
// leaves room for a scraper elsewhere.
constexpr HttpLimits kLimits{.maxConnections = 128, .maxPerAddress = 96, .requestMs = 1000, .idleSeconds = 2,
                             .connectionMemory = 0, .keepAlive = false};

struct MetricsEndpoint::State {
    std::atomic<std::shared_ptr<const Published>> published;
    std::unique_ptr<HttpServer> server;
};

MetricsEndpoint::MetricsEndpoint(std::unique_ptr<State> state) : state_(std::move(state)) {}
MetricsEndpoint::~MetricsEndpoint() = default;

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::listen(const std::string& hostPort, std::string& error) {
    auto state = std::make_unique<State>();
    State* s = state.get();
    state->server = HttpServer::listen(hostPort, kLimits, [s](const HttpRequest& request) -> HttpAnswer {
        if (request.path != "/metrics") return {404, "text/plain; charset=utf-8", "not found: the figures are at /metrics\n"};
        if (request.method != "GET" && request.method != "HEAD") return {405, "text/plain; charset=utf-8", "GET only\n"};
        const std::shared_ptr<const Published> p = s->published.load();
        return {200, "text/plain; version=0.0.4; charset=utf-8",
                prometheus::TextSerializer().Serialize(p ? families(*p) : std::vector<MetricFamily>{})};
    }, error);
    if (!state->server) return nullptr;
    return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(std::move(state)));
}

std::unique_ptr<MetricsEndpoint> openMetrics(const std::string& hostPort, std::string& error) {
    std::string why;
    std::unique_ptr<MetricsEndpoint> metrics = MetricsEndpoint::listen(hostPort, why);
    if (!metrics) {
        error = "kel_bot: --metrics needs " + why;
        return nullptr;
    }
    std::fprintf(stderr, "kel_bot: metrics at http://%s/metrics\n", metrics->address().c_str());
    return metrics;
}

const std::string& MetricsEndpoint::address() const { return state_->server->address(); }

void MetricsEndpoint::publish(const Figures& figures, const FleetCounts& fleet, const std::vector<PhaseCounts>& shards) {
    state_->published.store(std::make_shared<const Published>(Published{RunSummary{figures, fleet}, shards}));
}

}  // namespace kel
