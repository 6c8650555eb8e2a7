#include "stats/metrics.h"

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>

#include "protocol/catalogue.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Bucket bounds of the histograms in their unit's base: seconds, a ratio, bots.
constexpr double kBoundsSeconds[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2,
                                     0.5,   1,     2,     5,    10,   30,   60};
constexpr double kBoundsRatio[] = {0.0001, 0.001, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1};
constexpr double kBoundsBots[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};

// A unit's bounds, and how many of a histogram's values make one of its base.
struct MetricScale {
    std::span<const double> bounds;
    double perBase;
};

MetricScale scaleOf(Unit unit) {
    switch (unit) {
        case Unit::Ms: return {kBoundsSeconds, 1000.0};
        case Unit::BasisPoints: return {kBoundsRatio, 10000.0};
        case Unit::Bots: return {kBoundsBots, 1.0};
    }
    return {kBoundsSeconds, 1000.0};
}
constexpr std::array<const char*, kLinkPhaseCount> kPhaseLabels = {"connecting", "connected",    "welcomed",
                                                                   "in_world",   "link_dropped", "finished"};

// Civetweb's workers each serve one connection at a time. A client that
// sends half a request, or trickles it, holds one of them until the request
// timeout (civetweb's default is 30 s); the others answer the scrapes.
constexpr int kWorkers = 4;
constexpr int kRequestTimeoutMs = 1000;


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

// Whole families from what the loop published last.
std::vector<MetricFamily> families(const RunSummary& p) {
    const Figures& f = p.figures;
    std::vector<MetricFamily> out;
    MetricFamily bots = family("kel_bot_bots", "Bots of this process by the state of their link.", MetricType::Gauge);
    for (size_t i = 0; i < std::size(kPhaseLabels); ++i) {
        ClientMetric m = labelled("state", kPhaseLabels[i]);
        m.gauge.value = static_cast<double>(p.fleet.byPhase[i]);
        bots.metric.push_back(m);
    }
    out.push_back(bots);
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
    return out;
}

class Collector final : public prometheus::Collectable {
public:
    std::vector<MetricFamily> Collect() const override {
        const std::shared_ptr<const RunSummary> p = published.load();
        return p ? families(*p) : std::vector<MetricFamily>{};
    }
    std::atomic<std::shared_ptr<const RunSummary>> published;
};

}  // namespace

struct MetricsEndpoint::State {
    std::unique_ptr<prometheus::Exposer> exposer;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
};

MetricsEndpoint::MetricsEndpoint(std::unique_ptr<State> state) : state_(std::move(state)) {}
MetricsEndpoint::~MetricsEndpoint() = default;

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::listen(const std::string& hostPort, std::string& error) {
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) {
        error = "an address HOST:PORT, got \"" + hostPort + "\"";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    try {
        state->exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", hostPort, "num_threads", std::to_string(kWorkers), "request_timeout_ms",
            std::to_string(kRequestTimeoutMs)});
    } catch (const std::exception& e) {
        error = "an address it can listen on, got \"" + hostPort + "\" (" + e.what() + ")";
        return nullptr;
    }
    state->exposer->RegisterCollectable(state->collector);
    return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(std::move(state)));
}

void MetricsEndpoint::publish(const Figures& figures, const FleetCounts& fleet) {
    state_->collector->published.store(std::make_shared<const RunSummary>(RunSummary{figures, fleet}));
}

}  // namespace kel
