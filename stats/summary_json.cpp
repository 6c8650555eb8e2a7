#include "stats/summary_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "platform/files.h"
#include "protocol/catalogue.h"

namespace kel {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "kel_bot figures";
// Version 1 kept the four link counters under "links" and knew no others.
constexpr int kFileVersion = 2;

json histogramJson(const Histogram& h) {
    json buckets = json::array();
    for (const auto& [bucket, count] : h.filled()) buckets.push_back({bucket, count});
    return {{"count", h.count()}, {"sum", h.sum()}, {"max", h.max()}, {"buckets", buckets}};
}

// A count from a figures file, which may have been edited by hand or cut
// short: only a whole number that is not negative is one.
uint64_t count(const json& j) {
    if (!j.is_number_unsigned()) throw std::invalid_argument("not a count: " + j.dump());
    return j.get<uint64_t>();
}

// A sum of a line fit: any finite number.
double sum(const json& j) {
    if (!j.is_number()) throw std::invalid_argument("not a number: " + j.dump());
    return j.get<double>();
}

Histogram histogramFrom(const json& j) {
    Histogram h;
    for (const auto& pair : j.at("buckets")) h.addBucket(count(pair.at(0)), count(pair.at(1)));
    h.setTotals(count(j.at("sum")), count(j.at("max")));
    return h;
}

json pathJson(const PathTally& t) {
    return {{"datagrams", t.datagrams}, {"dropped", t.dropped},     {"duplicated", t.duplicated},
            {"reordered", t.reordered}, {"passed", t.passed},       {"bytes", t.bytes},
            {"waitUsSum", t.waitUsSum}, {"waitUsMax", t.waitUsMax}, {"held", t.held}};
}

PathTally pathFrom(const json& j) {
    // Files written before "held" was counted have none.
    return {count(j.at("datagrams")), count(j.at("dropped")), count(j.at("duplicated")), count(j.at("reordered")),
            count(j.at("passed")),    count(j.at("bytes")),   count(j.at("waitUsSum")),  count(j.at("waitUsMax")),
            j.contains("held") ? count(j.at("held")) : 0};
}

json networkJson(const NetworkFigures& n) {
    json answers = json::object();
    for (size_t r = 0; r < kRequestKinds; ++r) answers[kRequestNames[r]] = histogramJson(n.answerMs[r]);
    return {{"name", n.name},
            {"bots", n.bots},
            {"up", pathJson(n.tally.up)},
            {"down", pathJson(n.tally.down)},
            {"rttMs", histogramJson(n.rttMs)},
            {"lossBasisPoints", histogramJson(n.lossBasisPoints)},
            {"stalls", n.stalls},
            {"answerMs", answers}};
}

NetworkFigures networkFrom(const json& j) {
    NetworkFigures n{j.at("name").get<std::string>(), count(j.at("bots"))};
    n.tally = {pathFrom(j.at("up")), pathFrom(j.at("down"))};
    n.rttMs = histogramFrom(j.at("rttMs"));
    // Files written before these were counted per network hold none.
    if (j.contains("lossBasisPoints")) n.lossBasisPoints = histogramFrom(j.at("lossBasisPoints"));
    if (j.contains("stalls")) n.stalls = count(j.at("stalls"));
    for (size_t r = 0; r < kRequestKinds; ++r) {
        if (j.at("answerMs").contains(kRequestNames[r])) n.answerMs[r] = histogramFrom(j.at("answerMs").at(kRequestNames[r]));
    }
    return n;
}

constexpr std::array<const char*, kLinkPhaseCount> kPhaseKeys = {"connecting", "connected",   "welcomed",
                                                                 "inWorld",    "linkDropped", "finished"};

json shapeJson(const ShapeFigures& shape) {
    json j;
    j["stages"] = json::array();
    for (const StageFigures& s : shape.stages) {
        j["stages"].push_back({{"name", s.name},
                               {"startMs", s.startMs},
                               {"endMs", s.endMs},
                               {"bots", s.bots},
                               {"answerP99Ms", s.answerP99Ms},
                               {"rttP99Ms", s.rttP99Ms},
                               {"stalls", s.stalls},
                               {"errors", s.errors},
                               {"left", s.left}});
    }
    j["events"] = json::array();
    for (const EventFigures& e : shape.events) {
        json event = {{"atMs", e.atMs}, {"text", e.text}};
        if (e.dropLink) {
            event["dropped"] = e.dropped;
            event["back95Ms"] = e.back95Ms ? json(*e.back95Ms) : json(nullptr);
            event["failedResumes"] = e.failedResumes;
        }
        j["events"].push_back(event);
    }
    if (const auto& b = shape.breakingPoint) {
        j["breaking_point"] = {{"text", b->text()},   {"heldBots", b->heldBots},   {"atBots", b->atBots},
                               {"atMs", b->atMs},     {"figure", b->figure},       {"value", b->value},
                               {"unit", b->unit},     {"threshold", b->threshold}};
    }
    return j;
}

ShapeFigures shapeFrom(const json& j) {
    ShapeFigures shape;
    for (const json& s : j.at("stages")) {
        shape.stages.push_back({s.at("name").get<std::string>(), count(s.at("startMs")), count(s.at("endMs")),
                                count(s.at("bots")), count(s.at("answerP99Ms")), count(s.at("rttP99Ms")),
                                count(s.at("stalls")), count(s.at("errors")), count(s.at("left"))});
    }
    for (const json& e : j.at("events")) {
        EventFigures event{count(e.at("atMs")), e.at("text").get<std::string>()};
        if (e.contains("dropped")) {
            event.dropLink = true;
            event.dropped = count(e.at("dropped"));
            if (!e.at("back95Ms").is_null()) event.back95Ms = count(e.at("back95Ms"));
            event.failedResumes = count(e.at("failedResumes"));
        }
        shape.events.push_back(event);
    }
    if (j.contains("breaking_point")) {
        const json& b = j.at("breaking_point");
        shape.breakingPoint = BreakingPoint{count(b.at("heldBots")), count(b.at("atBots")), count(b.at("atMs")),
                                            b.at("figure").get<std::string>(), b.at("value").get<double>(),
                                            b.at("unit").get<std::string>(), b.at("threshold").get<std::string>()};
    }
    return shape;
}

}  // namespace

std::string toJson(const RunSummary& s) {
    const Figures& f = s.figures;
    json j;
    j["format"] = kFormat;
    j["version"] = kFileVersion;
    j["complete"] = s.complete;
    j["valid"] = s.valid();
    j["durationMs"] = s.durationMs;
    j["server"] = s.server;
    j["io"] = s.io;
    if (!s.program.empty()) j["program"] = s.program;
    if (s.setup != RunSetup{}) {
        j["setup"] = {{"commandLine", s.setup.commandLine}, {"hostName", s.setup.hostName},
                      {"planPath", s.setup.planPath}, {"planText", s.setup.planText}};
    }
    j["bots"] = s.fleet.bots;
    for (size_t i = 0; i < std::size(kPhaseKeys); ++i) j["phases"][kPhaseKeys[i]] = s.fleet.byPhase[i];
    j["finishedByLeaving"] = s.fleet.left;
    j["files"] = {{"ok", s.fleet.filesOk}, {"bad", s.fleet.filesBad}, {"bytes", s.fleet.fileBytes}, {"ms", s.fleet.fileMs}};
    j["counters"] = json::object();
    for (const Figure<uint64_t>& c : everyCounter()) j["counters"][c.key] = c.field.of(f);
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
    j["histograms"] = json::object();
    for (const Figure<Histogram>& h : everyHistogram()) j["histograms"][h.key] = histogramJson(h.field.of(f));
    j["lineFits"] = json::object();
    for (const NamedLineFit& l : kLineFits) {
        const LineFit& fit = f.*l.field;
        j["lineFits"][l.key] = {{"n", fit.n}, {"sumT", fit.sumT}, {"sumY", fit.sumY}, {"sumTT", fit.sumTT},
                                {"sumTY", fit.sumTY}};
    }
    if (!s.shape.empty()) j.update(shapeJson(s.shape));
    j["networks"] = json::array();
    for (const NetworkFigures& n : f.networks) j["networks"].push_back(networkJson(n));
    // Words of a command line need not be UTF-8; JSON's texts must be.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<RunSummary> fromJson(const std::string& text, std::string& error) {
    try {
        const json j = json::parse(text);
        const json& version = j.at("version");
        if (j.at("format").get<std::string>() != kFormat || !version.is_number_unsigned() || version < 1 ||
            version > kFileVersion) {
            error = "not kel_bot figures of version 1 to " + std::to_string(kFileVersion);
            return std::nullopt;
        }
        RunSummary s;
        Figures& f = s.figures;
        // Files of earlier runs lack these two; they were only ever written whole.
        if (j.contains("complete")) s.complete = j.at("complete").get<bool>();
        if (j.contains("valid")) s.validAsRead = j.at("valid").get<bool>();
        s.durationMs = count(j.at("durationMs"));
        if (j.contains("server")) s.server = j.at("server").get<std::string>();
        if (j.contains("io")) s.io = j.at("io").get<std::string>();
        s.program = j.contains("program") ? j.at("program").get<std::string>() : "";
        // What ran: a part the file does not name is not known.
        if (j.contains("setup")) {
            const json& setup = j.at("setup");
            s.setup.commandLine = setup.value("commandLine", std::vector<std::string>{});
            s.setup.hostName = setup.value("hostName", "");
            s.setup.planPath = setup.value("planPath", "");
            s.setup.planText = setup.value("planText", "");
        }
        s.fleet.bots = count(j.at("bots"));
        for (size_t i = 0; i < std::size(kPhaseKeys); ++i) s.fleet.byPhase[i] = count(j.at("phases").at(kPhaseKeys[i]));
        if (j.contains("finishedByLeaving")) s.fleet.left = count(j.at("finishedByLeaving"));
        const json& files = j.at("files");
        s.fleet.filesOk = count(files.at("ok"));
        s.fleet.filesBad = count(files.at("bad"));
        s.fleet.fileBytes = count(files.at("bytes"));
        s.fleet.fileMs = count(files.at("ms"));
        // A figure the file does not name was not counted by the run that wrote it.
        const json& counters = j.at(version == 1 ? "links" : "counters");
        for (const Figure<uint64_t>& c : everyCounter()) {
            if (counters.contains(c.key)) c.field.of(f) = count(counters.at(c.key));
        }
        for (const auto& [code, n] : j.at("rejected").items()) {
            f.rejectedByCode.at(std::stoul(code)) = count(n);
        }
        for (const auto& [type, m] : j.at("messages").items()) {
            const size_t t = std::stoul(type);
            f.sentMessages.at(t) = count(m.at("sent"));
            f.sentBytes.at(t) = count(m.at("sentBytes"));
            f.receivedMessages.at(t) = count(m.at("received"));
            f.receivedBytes.at(t) = count(m.at("receivedBytes"));
        }
        const json& histograms = j.at("histograms");
        for (const Figure<Histogram>& h : everyHistogram()) {
            if (histograms.contains(h.key)) h.field.of(f) = histogramFrom(histograms.at(h.key));
        }
        const json fits = j.value("lineFits", json::object());
        for (const NamedLineFit& l : kLineFits) {
            if (!fits.contains(l.key)) continue;
            const json& fit = fits.at(l.key);
            f.*l.field = {count(fit.at("n")), sum(fit.at("sumT")), sum(fit.at("sumY")), sum(fit.at("sumTT")),
                          sum(fit.at("sumTY"))};
        }
        if (j.contains("stages")) s.shape = shapeFrom(j);
        if (j.contains("networks")) {
            for (const json& n : j.at("networks")) f.networks.push_back(networkFrom(n));
        }
        return s;
    } catch (const std::exception& e) {
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace kel

namespace kel {

std::optional<RunSummary> readFiguresFile(const std::string& path, std::string& error) {
    std::string text;
    if (!readRegularFile(path, kMaxFiguresFileBytes, text, error)) return std::nullopt;
    return fromJson(text, error);
}

}  // namespace kel
