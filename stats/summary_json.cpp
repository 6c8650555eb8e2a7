#include "stats/summary_json.h"

#include <nlohmann/json.hpp>

#include "protocol/catalogue.h"

namespace kel {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "kel_bot figures";
constexpr int kVersion = 1;

json histogramJson(const Histogram& h) {
    json buckets = json::array();
    for (const auto& [bucket, count] : h.filled()) buckets.push_back({bucket, count});
    return {{"count", h.count()}, {"sum", h.sum()}, {"max", h.max()}, {"buckets", buckets}};
}

Histogram histogramFrom(const json& j) {
    Histogram h;
    for (const auto& pair : j.at("buckets")) h.addBucket(pair.at(0).get<size_t>(), pair.at(1).get<uint64_t>());
    h.setTotals(j.at("sum").get<uint64_t>(), j.at("max").get<uint64_t>());
    return h;
}

// The histograms under their names in the file.
template <class F>
void eachHistogram(F&& f, auto& figures) {
    f("connectMs", figures.connectMs);
    f("welcomeMs", figures.welcomeMs);
    f("inWorldMs", figures.inWorldMs);
    f("reconnectMs", figures.reconnectMs);
    f("rttMs", figures.rttMs);
    f("stateIntervalMs", figures.stateIntervalMs);
}

const char* const kPhaseKeys[] = {"connecting", "connected", "welcomed", "inWorld", "linkDropped", "finished"};

}  // namespace

std::string toJson(const RunSummary& s) {
    const Figures& f = s.figures;
    json j;
    j["format"] = kFormat;
    j["version"] = kVersion;
    j["durationMs"] = s.durationMs;
    j["bots"] = s.fleet.bots;
    for (size_t i = 0; i < std::size(kPhaseKeys); ++i) j["phases"][kPhaseKeys[i]] = s.fleet.byPhase[i];
    j["files"] = {{"ok", s.fleet.filesOk}, {"bad", s.fleet.filesBad}, {"bytes", s.fleet.fileBytes}, {"ms", s.fleet.fileMs}};
    j["links"] = {{"connectFailures", f.connectFailures},
                  {"serverDisconnects", f.serverDisconnects},
                  {"linkDrops", f.linkDrops},
                  {"reconnects", f.reconnects}};
    j["rejected"] = json::object();
    for (size_t code = 0; code < 256; ++code) {
        if (f.rejectedByCode[code] != 0) j["rejected"][std::to_string(code)] = f.rejectedByCode[code];
    }
    j["messages"] = json::object();
    for (size_t type = 0; type < 256; ++type) {
        if (f.sentMessages[type] == 0 && f.receivedMessages[type] == 0) continue;
        const char* name = msg::messageName(static_cast<uint8_t>(type));
        j["messages"][std::to_string(type)] = {{"name", name ? name : ""},
                                               {"sent", f.sentMessages[type]},
                                               {"sentBytes", f.sentBytes[type]},
                                               {"received", f.receivedMessages[type]},
                                               {"receivedBytes", f.receivedBytes[type]}};
    }
    eachHistogram([&](const char* name, const Histogram& h) { j["histograms"][name] = histogramJson(h); }, f);
    return j.dump() + "\n";
}

std::optional<RunSummary> fromJson(const std::string& text, std::string& error) {
    try {
        const json j = json::parse(text);
        if (j.at("format").get<std::string>() != kFormat || j.at("version").get<int>() != kVersion) {
            error = "not kel_bot figures of version " + std::to_string(kVersion);
            return std::nullopt;
        }
        RunSummary s;
        Figures& f = s.figures;
        s.durationMs = j.at("durationMs").get<uint64_t>();
        s.fleet.bots = j.at("bots").get<uint64_t>();
        for (size_t i = 0; i < std::size(kPhaseKeys); ++i) s.fleet.byPhase[i] = j.at("phases").at(kPhaseKeys[i]).get<uint64_t>();
        const json& files = j.at("files");
        s.fleet.filesOk = files.at("ok").get<uint64_t>();
        s.fleet.filesBad = files.at("bad").get<uint64_t>();
        s.fleet.fileBytes = files.at("bytes").get<uint64_t>();
        s.fleet.fileMs = files.at("ms").get<uint64_t>();
        const json& links = j.at("links");
        f.connectFailures = links.at("connectFailures").get<uint64_t>();
        f.serverDisconnects = links.at("serverDisconnects").get<uint64_t>();
        f.linkDrops = links.at("linkDrops").get<uint64_t>();
        f.reconnects = links.at("reconnects").get<uint64_t>();
        for (const auto& [code, count] : j.at("rejected").items()) {
            f.rejectedByCode.at(std::stoul(code)) = count.get<uint64_t>();
        }
        for (const auto& [type, m] : j.at("messages").items()) {
            const size_t t = std::stoul(type);
            f.sentMessages.at(t) = m.at("sent").get<uint64_t>();
            f.sentBytes.at(t) = m.at("sentBytes").get<uint64_t>();
            f.receivedMessages.at(t) = m.at("received").get<uint64_t>();
            f.receivedBytes.at(t) = m.at("receivedBytes").get<uint64_t>();
        }
        eachHistogram([&](const char* name, Histogram& h) { h = histogramFrom(j.at("histograms").at(name)); }, f);
        return s;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace kel
