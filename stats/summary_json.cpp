#include "stats/summary_json.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <stdexcept>
#include <string_view>

#include "platform/files.h"
#include "protocol/catalogue.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "kel_bot figures";
// Version 1 kept the four link counters under "links" and knew no others.
// Versions 1 and 2 kept each figure under a key of its own (the registry's
// old key, `connectFailures`); version 3 under its name (`connect_failures`).
constexpr int kFileVersion = 3;
constexpr int kFirstNamedVersion = 3;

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
            event["leftWhileOut"] = e.leftWhileOut;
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

StageFigures stageFrom(const json& s) {
    return {s.at("name").get<std::string>(), count(s.at("startMs")), count(s.at("endMs")),
            count(s.at("bots")), count(s.at("answerP99Ms")), count(s.at("rttP99Ms")),
            count(s.at("stalls")), count(s.at("errors")), count(s.at("left"))};
}

EventFigures eventFrom(const json& e) {
    EventFigures event{count(e.at("atMs")), e.at("text").get<std::string>()};
    if (e.contains("dropped")) {
        event.dropLink = true;
        event.dropped = count(e.at("dropped"));
        if (!e.at("back95Ms").is_null()) event.back95Ms = count(e.at("back95Ms"));
        event.failedResumes = count(e.at("failedResumes"));
        // Files of earlier versions did not count them.
        if (e.contains("leftWhileOut")) event.leftWhileOut = count(e.at("leftWhileOut"));
    }
    return event;
}

// Throws, as nlohmann's at() does, when the object lacks the key.
void required(const json& j, const char* key) { static_cast<void>(j.at(key)); }

BreakingPoint breakingPointFrom(const json& b) {
    return BreakingPoint{count(b.at("heldBots")), count(b.at("atBots")), count(b.at("atMs")),
                         b.at("figure").get<std::string>(), b.at("value").get<double>(),
                         b.at("unit").get<std::string>(), b.at("threshold").get<std::string>()};
}

}  // namespace

// Every key written here has its place in the reader's shape (FileShape,
// below): a key the shape does not know is skipped when read.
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
    for (const Figure<uint64_t>& c : everyCounter()) j["counters"][c.name] = c.field.of(f);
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
    for (const Figure<Histogram>& h : everyHistogram()) j["histograms"][h.name] = histogramJson(h.field.of(f));
    j["lineFits"] = json::object();
    for (const Figure<LineFit>& l : everyLineFit()) {
        const LineFit& fit = l.field.of(f);
        j["lineFits"][l.name] = {{"n", fit.n}, {"sumT", fit.sumT}, {"sumY", fit.sumY}, {"sumTT", fit.sumTT},
                                 {"sumTY", fit.sumTY}};
    }
    if (!s.shape.empty()) j.update(shapeJson(s.shape));
    j["networks"] = json::array();
    for (const NetworkFigures& n : f.networks) j["networks"].push_back(networkJson(n));
    // Words of a command line need not be UTF-8; JSON's texts must be.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

namespace {

// What a figures file holds, key by key, as toJson writes it: a reader walks
// the text along it and keeps only what it knows, so that a damaged file or
// another kind of JSON costs no more memory than the figures it describes.
struct Shape {
    enum class Kind { Object, Array, Text, Flag, Count, Number, CountOrNull, Any };
    Kind kind = Kind::Object;
    std::vector<std::pair<std::string, const Shape*>> keys;  // Object: each known key
    const Shape* element = nullptr;  // Array: each element
    size_t least = 0, most = 0;      // Array: the fewest and the most elements
    bool stream = false;             // each element or member is read on its own as it ends, then dropped
    bool closed = false;             // Object: a key it does not know is a mistake, not skipped

    const Shape* member(std::string_view key) const {
        for (const auto& [name, shape] : keys) {
            if (name == key) return shape;
        }
        return nullptr;
    }
};

const char* needs(Shape::Kind kind) {
    switch (kind) {
        case Shape::Kind::Object: return "an object";
        case Shape::Kind::Array: return "an array";
        case Shape::Kind::Text: return "a string";
        case Shape::Kind::Flag: return "true or false";
        case Shape::Kind::Count: return "a count (a whole number, 0 or more)";
        case Shape::Kind::Number: return "a number";
        case Shape::Kind::CountOrNull: return "a count or null";
        case Shape::Kind::Any: return "a value";
    }
    return "";
}

// The shape of a figures file, made once.
class FileShape {
public:
    static const FileShape& get() {
        static const FileShape shape;
        return shape;
    }
    const Shape* root = nullptr;
    const Shape* networks = nullptr;
    const Shape* stages = nullptr;
    const Shape* events = nullptr;
    const Shape* runHistograms = nullptr;

private:
    FileShape() {
        using K = Shape::Kind;
        const Shape* text = leaf(K::Text);
        const Shape* flag = leaf(K::Flag);
        const Shape* count = leaf(K::Count);
        const Shape* number = leaf(K::Number);
        // Looked at by the reader itself, which says what it reads.
        const Shape* any = leaf(K::Any);
        const auto object = [&](std::initializer_list<std::pair<std::string, const Shape*>> keys) {
            Shape& s = make(K::Object);
            s.keys = keys;
            return &s;
        };
        const auto counts = [&](const auto& names) {
            Shape& s = make(K::Object);
            for (const auto& name : names) s.keys.emplace_back(name, count);
            return &s;
        };
        const auto array = [&](const Shape* element, size_t least, size_t most, bool stream = false) {
            Shape& s = make(K::Array);
            s.element = element;
            s.least = least;
            s.most = most;
            s.stream = stream;
            return &s;
        };
        // A histogram lists each of its buckets that holds values once, as [bucket, count].
        const Shape* histogram =
            object({{"count", count}, {"sum", count}, {"max", count},
                    {"buckets", array(array(count, 2, 2), 0, Histogram::kBuckets)}});
        const auto histograms = [&](const auto& names) {
            Shape& s = make(K::Object);
            for (const auto& name : names) s.keys.emplace_back(name, histogram);
            return &s;
        };
        // A file of any version: each figure under its name or its old key.
        const auto keysOf = [](const auto& figures) {
            std::vector<std::string> keys;
            for (const auto& figure : figures) {
                keys.push_back(figure.name);
                if (figure.oldKey != figure.name) keys.push_back(figure.oldKey);
            }
            return keys;
        };
        const std::vector<std::string> counterKeys = keysOf(everyCounter()), histogramKeys = keysOf(everyHistogram()),
                                       fitKeys = keysOf(everyLineFit());
        std::vector<std::string> codes;
        for (size_t code = 0; code < 256; ++code) codes.push_back(std::to_string(code));
        const Shape* fit = object({{"n", count}, {"sumT", number}, {"sumY", number}, {"sumTT", number},
                                   {"sumTY", number}});
        Shape& fits = make(K::Object);
        for (const std::string& key : fitKeys) fits.keys.emplace_back(key, fit);
        const Shape* message = object({{"name", text}, {"sent", count}, {"sentBytes", count}, {"received", count},
                                       {"receivedBytes", count}});
        Shape& messages = make(K::Object);
        for (const std::string& code : codes) messages.keys.emplace_back(code, message);
        messages.closed = true;
        Shape& rejected = *counts(codes);
        rejected.closed = true;
        // A path's tally is a count of each of what pathJson writes.
        std::vector<std::string> pathKeys;
        const json tally = pathJson(PathTally{});
        for (const auto& [key, value] : tally.items()) pathKeys.push_back(key);
        const Shape* path = counts(pathKeys);
        const Shape* network = object({{"name", text}, {"bots", count}, {"up", path}, {"down", path},
                                       {"rttMs", histogram}, {"lossBasisPoints", histogram}, {"stalls", count},
                                       {"answerMs", histograms(kRequestNames)}});
        const Shape* stage = object({{"name", text}, {"startMs", count}, {"endMs", count}, {"bots", count},
                                     {"answerP99Ms", count}, {"rttP99Ms", count}, {"stalls", count},
                                     {"errors", count}, {"left", count}});
        const Shape* event = object({{"atMs", count}, {"text", text}, {"dropped", count},
                                     {"back95Ms", leaf(K::CountOrNull)}, {"failedResumes", count},
                                     {"leftWhileOut", count}});
        const Shape* breaking = object({{"text", text}, {"heldBots", count}, {"atBots", count}, {"atMs", count},
                                        {"figure", text}, {"value", number}, {"unit", text}, {"threshold", text}});
        const Shape* setup = object({{"commandLine", array(text, 0, SIZE_MAX)}, {"hostName", text},
                                     {"planPath", text}, {"planText", text}});
        const Shape* counters = counts(counterKeys);
        Shape& fleetHistograms = *histograms(histogramKeys);
        fleetHistograms.stream = true;
        runHistograms = &fleetHistograms;
        networks = array(network, 0, kMaxNetworks, true);
        stages = array(stage, 0, SIZE_MAX, true);
        events = array(event, 0, SIZE_MAX, true);
        root = object({{"format", any}, {"version", any}, {"complete", flag}, {"valid", flag},
                       {"durationMs", count}, {"server", text}, {"io", text}, {"program", text}, {"setup", setup},
                       {"bots", count},
                       {"phases", counts(kPhaseKeys)}, {"finishedByLeaving", count},
                       {"files", counts(std::vector<std::string>{"ok", "bad", "bytes", "ms"})},
                       {"counters", counters}, {"links", counters}, {"rejected", &rejected},
                       {"messages", &messages}, {"histograms", &fleetHistograms}, {"lineFits", &fits},
                       {"stages", stages}, {"events", events}, {"breaking_point", breaking},
                       {"networks", networks}});
    }
    Shape& make(Shape::Kind kind) {
        Shape& s = shapes_.emplace_back();
        s.kind = kind;
        return s;
    }
    const Shape* leaf(Shape::Kind kind) { return &make(kind); }

    std::deque<Shape> shapes_;
};

// Reads a figures file's text along its shape (nlohmann's SAX interface):
// what it knows into a JSON value, less the elements of the long lists
// (networks, stages, events), each turned into its figures as it ends; a key
// it does not know is skipped whole. A value of the wrong kind, or a list
// longer than any run writes, ends the reading with the place named.
class FiguresReader {
public:
    explicit FiguresReader(RunSummary& summary) : summary_(summary) {}

    json root;
    // The run's histograms by their keys in the file, which the version,
    // read last, maps to figures.
    std::map<std::string, Histogram> histograms;

    bool null() { return value(nullptr, Shape::Kind::CountOrNull, "null"); }
    bool boolean(bool v) { return value(v, Shape::Kind::Flag, "true or false"); }
    bool number_integer(json::number_integer_t v) { return value(v, Shape::Kind::Number, "a negative number"); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v, Shape::Kind::Count, "a whole number"); }
    bool number_float(json::number_float_t v, const std::string&) {
        return value(v, Shape::Kind::Number, "a number with a point or an exponent");
    }
    bool string(std::string& v) { return value(std::move(v), Shape::Kind::Text, "a string"); }
    bool binary(json::binary_t&) {
        error_ = "not a figures file: binary data";  // a JSON text has none
        return false;
    }
    bool start_object(size_t) { return open(json::object(), Shape::Kind::Object, "an object"); }
    bool start_array(size_t) { return open(json::array(), Shape::Kind::Array, "an array"); }
    bool key(std::string& k) {
        if (skipping_ > 0) return true;
        Level& level = levels_.back();
        level.key = std::move(k);
        level.next = level.shape->member(level.key);
        if (!level.next && level.shape->closed) {
            error_ = "not a figures file: " + place() + " is not a type or code (0 to 255)";
            return false;
        }
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    struct Level {
        json* value;
        const Shape* shape;
        std::string key;               // an object's latest key
        const Shape* next = nullptr;   // the shape of the value after it; none: skipped
        size_t elements = 0;           // an array's so far
    };

    // Where the next value goes, as a reader names it: networks[2].up.datagrams.
    std::string place() const {
        std::string text;
        for (const Level& level : levels_) {
            if (level.shape->kind == Shape::Kind::Object) {
                text += (text.empty() ? "" : ".") + level.key;
            } else {
                text += "[" + std::to_string(level.elements) + "]";
            }
        }
        return text.empty() ? "the file" : text;
    }
    bool fail(const std::string& got, const Shape* wanted) {
        const std::string at = place();
        error_ = "not a figures file: " + at + " needs " + needs(wanted->kind) + ", got " + got;
        return false;
    }
    // The shape of the next value; nullptr when it is skipped.
    const Shape* nextShape() const {
        if (levels_.empty()) return FileShape::get().root;
        const Level& level = levels_.back();
        return level.shape->kind == Shape::Kind::Object ? level.next : level.shape->element;
    }
    bool fits(Shape::Kind wanted, Shape::Kind got) const {
        if (wanted == got || wanted == Shape::Kind::Any) return true;
        if (wanted == Shape::Kind::Number) return got == Shape::Kind::Count;
        if (wanted == Shape::Kind::CountOrNull) return got == Shape::Kind::Count;
        return false;
    }
    // The next value's place in its parent, after the checks of its kind and
    // of the list's length; nullptr when it is skipped (and fine).
    json* slot(Shape::Kind kind, const char* got, bool& ok) {
        ok = true;
        if (skipping_ > 0) return nullptr;
        const Shape* wanted = nextShape();
        if (!wanted) return nullptr;
        if (!fits(wanted->kind, kind)) {
            ok = fail(got, wanted);
            return nullptr;
        }
        if (levels_.empty()) return &root;
        Level& level = levels_.back();
        if (level.shape->kind == Shape::Kind::Object) return &(*level.value)[level.key];
        // The elements of every list of the kind, were it written more than once.
        if ((level.shape->stream ? taken(level.shape) : level.elements) >= level.shape->most) {
            const size_t most = level.shape->most;
            levels_.pop_back();  // named by its own key
            error_ = "not a figures file: " + place() + " has more than " + std::to_string(most) + " elements";
            ok = false;
            return nullptr;
        }
        level.value->push_back(nullptr);
        return &level.value->back();
    }
    template <typename T>
    bool value(T&& v, Shape::Kind kind, const char* got) {
        bool ok;
        if (json* at = slot(kind, got, ok)) *at = std::forward<T>(v);
        if (ok) counted();
        return ok;
    }
    bool open(json&& empty, Shape::Kind kind, const char* got) {
        bool ok;
        const Shape* shape = skipping_ > 0 ? nullptr : nextShape();
        json* at = slot(kind, got, ok);
        if (!ok) return false;
        if (!at) {
            ++skipping_;
            return true;
        }
        *at = std::move(empty);
        levels_.push_back({at, shape});
        return true;
    }
    bool close() {
        if (skipping_ > 0) {
            if (--skipping_ == 0) counted();
            return true;
        }
        const Level closed = levels_.back();
        levels_.pop_back();
        if (closed.elements < closed.shape->least) {
            error_ = "not a figures file: " + place() + " needs " + std::to_string(closed.shape->least) +
                     " elements, got " + std::to_string(closed.elements);
            return false;
        }
        if (!levels_.empty() && levels_.back().shape->stream) take(levels_.back());
        counted();
        return true;
    }
    // An element or a member is whole: the next goes after it.
    void counted() {
        if (skipping_ == 0 && !levels_.empty()) ++levels_.back().elements;
    }
    void take(Level& list);
    size_t taken(const Shape* list) const;

    RunSummary& summary_;
    std::vector<Level> levels_;
    size_t skipping_ = 0;  // the depth within a value that is skipped
    std::string error_;
};

void FiguresReader::take(Level& list) {
    const FileShape& shape = FileShape::get();
    json& all = *list.value;
    if (list.shape == shape.runHistograms) {
        histograms[list.key] = histogramFrom(all.at(list.key));
        all.erase(list.key);
        return;
    }
    if (list.shape == shape.networks) {
        summary_.figures.networks.push_back(networkFrom(all.back()));
    } else if (list.shape == shape.stages) {
        summary_.shape.stages.push_back(stageFrom(all.back()));
    } else {
        summary_.shape.events.push_back(eventFrom(all.back()));
    }
    all.erase(all.size() - 1);
}

size_t FiguresReader::taken(const Shape* list) const {
    const FileShape& shape = FileShape::get();
    return list == shape.networks ? summary_.figures.networks.size()
           : list == shape.stages ? summary_.shape.stages.size()
                                  : summary_.shape.events.size();
}

}  // namespace

std::optional<RunSummary> fromJson(const std::string& text, std::string& error) {
    try {
        RunSummary s;
        FiguresReader reader(s);
        if (!json::sax_parse(text, &reader)) {
            error = reader.error();
            return std::nullopt;
        }
        const json& j = reader.root;
        const json& version = j.at("version");
        if (j.at("format").get<std::string>() != kFormat || !version.is_number_unsigned() || version < 1 ||
            version > kFileVersion) {
            error = "not kel_bot figures of version 1 to " + std::to_string(kFileVersion);
            return std::nullopt;
        }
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
        const bool named = version >= kFirstNamedVersion;
        const auto keyOf = [named](const auto& figure) -> const std::string& {
            return named ? figure.name : figure.oldKey;
        };
        const json& counters = j.at(version == 1 ? "links" : "counters");
        for (const Figure<uint64_t>& c : everyCounter()) {
            if (counters.contains(keyOf(c))) c.field.of(f) = count(counters.at(keyOf(c)));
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
        required(j, "histograms");
        for (const Figure<Histogram>& h : everyHistogram()) {
            const auto read = reader.histograms.find(keyOf(h));
            if (read != reader.histograms.end()) h.field.of(f) = std::move(read->second);
        }
        const json fits = j.value("lineFits", json::object());
        for (const Figure<LineFit>& l : everyLineFit()) {
            if (!fits.contains(keyOf(l))) continue;
            const json& fit = fits.at(keyOf(l));
            l.field.of(f) = {count(fit.at("n")), sum(fit.at("sumT")), sum(fit.at("sumY")), sum(fit.at("sumTT")),
                          sum(fit.at("sumTY"))};
        }
        // The histograms, stages, events and networks were read as they
        // ended; a run's shape has both lists, or its file none.
        if (j.contains("stages")) {
            required(j, "events");
            if (j.contains("breaking_point")) s.shape.breakingPoint = breakingPointFrom(j.at("breaking_point"));
        } else {
            s.shape = {};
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
