#include "app/plan.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <tuple>

#include "app/command_line.h"
#include "app/shape_text.h"
#include "app/shell_words.h"
#include "platform/files.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

// A plan is a few lines a person wrote; anything much larger is some other file.
constexpr uintmax_t kMaxPlanBytes = 1 << 20;

constexpr const char* kDurationExample = "a duration such as \"2m\"";

// A plan's keys are a word or two; the TOML reader descends once a part of a
// dotted key, so a key of thousands of parts would exhaust the stack.
constexpr uint32_t kMaxKeyParts = 16;

// Where the first key of more than kMaxKeyParts parts ("a.b.c", in a table's
// name too) reaches its next part, looked for before the TOML reader sees the
// text: outside strings and comments, every dot that follows a bare or quoted
// part lengthens a key, anything but a part or a blank ends it. A number's
// one dot counts as a key of two parts.
std::optional<std::pair<uint32_t, uint32_t>> overlongKey(std::string_view text) {
    uint32_t line = 1, column = 1, parts = 1;
    size_t i = 0;
    // To the next byte, keeping the line and column (a character) of the next.
    const auto next = [&] {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80) {
            ++column;
        }
        ++i;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') next();
            continue;
        }
        if (c == '"' || c == '\'') {
            // Skipped whole: a quoted part keeps its key going. Three quotes may span lines.
            const std::string_view quote = text.substr(i, text.substr(i, 3) == std::string(3, c) ? 3 : 1);
            for (size_t q = 0; q < quote.size(); ++q) next();
            while (i < text.size() && text.substr(i, quote.size()) != quote && (quote.size() == 3 || text[i] != '\n')) {
                if (c == '"' && text[i] == '\\' && i + 1 < text.size()) next();
                next();
            }
            if (text.substr(i, quote.size()) == quote) {
                for (size_t q = 0; q < quote.size(); ++q) next();
            }
            continue;
        }
        if (c == '.' && ++parts > kMaxKeyParts) return std::pair(line, column);
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' ' || c == '\t' || c == '.')) {
            parts = 1;
        }
        next();
    }
    return std::nullopt;
}

std::string shown(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "\"" + node.as_string()->get() + "\"";
        case toml::node_type::integer: return std::to_string(node.as_integer()->get());
        case toml::node_type::floating_point: return std::to_string(node.as_floating_point()->get());
        case toml::node_type::boolean: return node.as_boolean()->get() ? "true" : "false";
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        default: return "a date or time";
    }
}

bool isTableArray(const toml::node& node) {
    const toml::array* array = node.as_array();
    return array && std::all_of(array->begin(), array->end(), [](const toml::node& n) { return n.is_table(); });
}

// Reads one plan, keeping the first mistake in the file (the one nearest its
// start), however the checks below are ordered; but an unknown key before any
// other: a misspelt key ("traget") is what the table then misses.
class Reader {
public:
    Reader(const std::string& path, const BotSettings& defaults) : path_(path), defaults_(defaults) {}

    void read(const toml::table& root, Plan& plan);
    void fail(uint32_t line, uint32_t column, const std::string& message, bool unknownKey = false) {
        if (failed_ && std::tuple(!unknownKey, line, column) >= std::tuple(!unknownKey_, line_, column_)) return;
        failed_ = true;
        unknownKey_ = unknownKey;
        line_ = line;
        column_ = column;
        message_ = message;
    }
    void fail(const toml::source_region& at, const std::string& message, bool unknownKey = false) {
        fail(at.begin.line, at.begin.column, message, unknownKey);
    }
    void fail(const SourcePlace& at, const std::string& message) { fail(at.line, at.column, message); }
    bool failed() const { return failed_; }
    // One line, whatever the plan's texts hold.
    std::string error() const {
        std::string text = "kel_bot: " + SourcePlace{path_, line_, column_}.text() + ": ";
        appendPrintable(text, message_);
        return text;
    }

private:
    SourcePlace place(const toml::source_region& at) const { return {path_, at.begin.line, at.begin.column}; }

    // Every key of the table is one of `known`.
    void knownKeys(const toml::table& table, std::initializer_list<std::string_view> known, const char* what) {
        for (auto&& [key, node] : table) {
            if (std::find(known.begin(), known.end(), key.str()) != known.end()) continue;
            std::string list;
            for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            fail(key.source(), "unknown key '" + std::string(key.str()) + "' in " + what + " (it takes " + list + ")",
                 true);
        }
    }

    std::optional<int64_t> whole(const toml::node& node, std::string_view key, int64_t lowest, int64_t highest) {
        const toml::value<int64_t>* number = node.as_integer();
        if (!number || number->get() < lowest || number->get() > highest) {
            fail(node.source(), std::string(key) + " needs a whole number from " + std::to_string(lowest) + " to " +
                                    std::to_string(highest) + ", got " + shown(node));
            return std::nullopt;
        }
        return number->get();
    }

    // A string of the form `what` names, read by `parse`.
    template <typename T>
    std::optional<T> written(const toml::node& node, std::string_view key, const char* what,
                             std::optional<T> (*parse)(std::string_view, std::string&)) {
        const toml::value<std::string>* text = node.as_string();
        if (!text) {
            fail(node.source(), std::string(key) + " needs " + what + " (a string), got " + shown(node));
            return std::nullopt;
        }
        std::string why;
        std::optional<T> value = parse(text->get(), why);
        if (!value) fail(node.source(), std::string(key) + ": " + why);
        return value;
    }

    std::optional<uint64_t> duration(const toml::node& node, std::string_view key) {
        return written(node, key, kDurationExample, parseDuration);
    }

    // The table's key, or a mistake at the table when it is missing.
    const toml::node* required(const toml::table& table, const char* what, std::string_view key, const char* meaning) {
        const toml::node* node = table.get(key);
        if (!node) fail(table.source(), std::string(what) + " needs " + std::string(key) + " (" + meaning + ")");
        return node;
    }

    // [[name]] entries; a mistake for [name] or anything else.
    const toml::array* tableArray(const toml::table& root, std::string_view name) {
        const toml::node* node = root.get(name);
        if (!node) return nullptr;
        if (!isTableArray(*node)) {
            fail(node->source(), "write [[" + std::string(name) + "]]: a plan has a list of them");
            return nullptr;
        }
        return node->as_array();
    }

    void readTop(const toml::table& root, Plan& plan);
    void readPersona(const toml::table& table, Plan& plan);
    void readStages(const toml::array& stages, Plan& plan);
    void readArrivals(const toml::table& root, Plan& plan);
    void readEvent(const toml::table& table, Plan& plan);
    void checkShares(const Plan& plan);
    void checkNames(const Plan& plan);

    std::string path_;
    const BotSettings& defaults_;
    // Where each persona's weight was written, for the check of their sum.
    std::vector<const toml::node*> weights_;
    bool failed_ = false;
    bool unknownKey_ = false;
    uint32_t line_ = 0, column_ = 0;
    std::string message_;
};

void Reader::read(const toml::table& root, Plan& plan) {
    knownKeys(root, {"seconds", "count", "persona", "stage", "arrivals", "arrival_stage", "event"}, "the plan");
    readTop(root, plan);
    if (const toml::array* personas = tableArray(root, "persona")) {
        for (const toml::node& p : *personas) readPersona(*p.as_table(), plan);
    }
    if (const toml::array* stages = tableArray(root, "stage")) readStages(*stages, plan);
    readArrivals(root, plan);
    if (const toml::array* events = tableArray(root, "event")) {
        for (const toml::node& e : *events) readEvent(*e.as_table(), plan);
    }
    std::stable_sort(plan.events.begin(), plan.events.end(),
                     [](const ShapeEvent& a, const ShapeEvent& b) { return a.atMs < b.atMs; });
    checkNames(plan);
    checkShares(plan);
}

void Reader::readTop(const toml::table& root, Plan& plan) {
    if (const toml::node* seconds = root.get("seconds")) {
        if (const auto value = whole(*seconds, "seconds", 0, std::numeric_limits<int32_t>::max())) {
            plan.seconds = static_cast<int32_t>(*value);
        }
        plan.secondsPlace = place(seconds->source());
    }
    if (const toml::node* count = root.get("count")) {
        if (const auto value = whole(*count, "count", 1, kMaxShapeBots)) plan.count = static_cast<int32_t>(*value);
        plan.countPlace = place(count->source());
    }
}

void Reader::readPersona(const toml::table& table, Plan& plan) {
    knownKeys(table, {"name", "weight", "count", "options"}, "[[persona]]");
    Persona persona;
    persona.where = place(table.source());
    persona.bot = defaults_;
    if (const toml::node* name = required(table, "[[persona]]", "name", "its bots are NAME1, NAME2, ...")) {
        if (name->is_string() && !name->as_string()->get().empty()) {
            persona.name = name->as_string()->get();
        } else {
            fail(name->source(), "name needs a text (the bots' names begin with it), got " + shown(*name));
        }
    }
    const toml::node* weight = table.get("weight");
    const toml::node* count = table.get("count");
    persona.weight = 1;
    if (weight) {
        const double value = weight->value<double>().value_or(-1);
        if (!(weight->is_number() && value >= 0 && std::isfinite(value))) {
            fail(weight->source(), "weight needs a number of 0 or more, got " + shown(*weight));
        }
        persona.weight = value;
    }
    if (count) {
        // A refused count still makes a counted persona, so that no share is
        // checked for it.
        persona.count = whole(*count, "count", 0, kMaxShapeBots).value_or(0);
        if (weight) fail(count->source(), "count and weight together: a persona has a share or a number, not both");
        persona.weight = 0;
    }
    weights_.push_back(count ? nullptr : weight ? weight : &table);
    if (const toml::node* options = table.get("options")) {
        std::string why;
        std::optional<std::vector<std::string>> words;
        if (!options->is_string()) {
            fail(options->source(), "options needs the options of one bot as on the command line (a string), got " +
                                        shown(*options));
        } else if (!(words = splitShellWords(options->as_string()->get(), why)) ||
                   !applyBotOptions(*words, persona.bot, why)) {
            fail(options->source(), "options: " + why);
        }
    }
    persona.bot.baseName = persona.name;
    plan.personas.push_back(std::move(persona));
}

void Reader::readStages(const toml::array& stages, Plan& plan) {
    uint64_t totalMs = 0;
    for (const toml::node& node : stages) {
        const toml::table& table = *node.as_table();
        knownKeys(table, {"target", "over"}, "[[stage]]");
        Stage stage;
        if (const toml::node* target = required(table, "[[stage]]", "target", "the bots in the run at its end")) {
            stage.target = whole(*target, "target", 0, kMaxShapeBots).value_or(0);
        }
        if (const toml::node* over = required(table, "[[stage]]", "over", "its duration, such as \"2m\"")) {
            stage.overMs = duration(*over, "over").value_or(0);
            totalMs += stage.overMs;
            if (totalMs > kMaxDurationMs) fail(over->source(), "the stages last longer than 2147483647 s");
        }
        plan.stages.push_back(stage);
    }
    if (!stages.empty()) plan.shapePlace = place(stages.front().source());
}

void Reader::readArrivals(const toml::table& root, Plan& plan) {
    const toml::array* stages = tableArray(root, "arrival_stage");
    const toml::node* node = root.get("arrivals");
    if (!node) {
        if (stages && !stages->empty()) fail(stages->front().source(), "[[arrival_stage]] without [arrivals]");
        return;
    }
    const toml::table* table = node->as_table();
    if (!table) {
        fail(node->source(), "write [arrivals]: a plan has one");
        return;
    }
    knownKeys(*table, {"rate", "session", "max"}, "[arrivals]");
    plan.shapePlace = place(table->source());
    if (!plan.stages.empty()) {
        fail(table->source(), "[arrivals] and [[stage]] together: a run has either stages (a number of bots) or "
                              "arrivals (a rate), not both");
    }
    Arrivals arrivals;
    // A rate that is refused says why itself; it is not a rate of 0/s.
    bool rateRefused = false;
    const auto rateOf = [&](const toml::node& rate) {
        const std::optional<double> value = written(rate, "rate", "a rate such as \"20/s\"", parseRate);
        rateRefused = rateRefused || !value;
        return value.value_or(0);
    };
    if (const toml::node* rate = table->get("rate")) arrivals.perSecond = rateOf(*rate);
    if (const toml::node* session = table->get("session")) {
        const auto range = written(*session, "session", "a range such as \"3m-8m\"", parseDurationRange);
        if (range && range->maxMs == 0) fail(session->source(), "session: a session needs a length above 0s");
        if (range) {
            arrivals.sessionMinMs = range->minMs;
            arrivals.sessionMaxMs = range->maxMs;
        }
    }
    if (const toml::node* max = table->get("max")) {
        if (const auto value = whole(*max, "max", 1, kMaxShapeBots)) arrivals.max = static_cast<uint64_t>(*value);
    }
    bool arrives = arrivals.perSecond > 0;
    if (stages) {
        for (const toml::node& s : *stages) {
            const toml::table& stage = *s.as_table();
            knownKeys(stage, {"rate", "over"}, "[[arrival_stage]]");
            ArrivalStage entry;
            const char* rateMeaning = "the rate at its end, such as \"20/s\"";
            if (const toml::node* rate = required(stage, "[[arrival_stage]]", "rate", rateMeaning)) {
                entry.perSecond = rateOf(*rate);
            }
            if (const toml::node* over = required(stage, "[[arrival_stage]]", "over", "its duration, such as \"2m\"")) {
                entry.overMs = duration(*over, "over").value_or(0);
            }
            arrives = arrives || entry.perSecond > 0;
            arrivals.stages.push_back(entry);
        }
    }
    if (!arrives && !rateRefused) fail(table->source(), "[arrivals]: every rate is 0/s, so no bot would ever arrive");
    plan.arrivals = std::move(arrivals);
}

void Reader::readEvent(const toml::table& table, Plan& plan) {
    knownKeys(table, {"at", "drop_link", "back_after", "join", "persona", "stay", "leave"}, "[[event]]");
    ShapeEvent event;
    event.where = place(table.source());
    if (const toml::node* at = required(table, "[[event]]", "at", "when, from the run's start, such as \"5m\"")) {
        event.atMs = duration(*at, "at").value_or(0);
    }
    const char* kind = nullptr;
    for (const char* k : {"drop_link", "join", "leave"}) {
        const toml::node* node = table.get(k);
        if (!node) continue;
        if (kind) {
            fail(node->source(), std::string(kind) + " and " + k + " together: an event does one thing");
            continue;
        }
        kind = k;
        event.kind = k[0] == 'd' ? ShapeEvent::Kind::DropLink : k[0] == 'j' ? ShapeEvent::Kind::Join
                                                                             : ShapeEvent::Kind::Leave;
        if (event.kind == ShapeEvent::Kind::Join || node->is_integer()) {
            event.count = whole(*node, k, 1, kMaxShapeBots).value_or(0);
        } else {
            event.share = written(*node, k, "a share such as \"50%\" or a number of bots", parseShare).value_or(0);
        }
    }
    if (!kind) {
        fail(table.source(), "[[event]] needs one of drop_link, join or leave");
        return;
    }
    if (const toml::node* back = table.get("back_after")) {
        if (event.kind != ShapeEvent::Kind::DropLink) fail(back->source(), "back_after belongs to drop_link");
        if (const auto range = written(*back, "back_after", "a range such as \"0s-5s\"", parseDurationRange)) {
            event.backMinMs = range->minMs;
            event.backMaxMs = range->maxMs;
        }
    } else if (event.kind == ShapeEvent::Kind::DropLink) {
        // As --drop-link without its second number: back after 5 s.
        event.backMinMs = event.backMaxMs = 5000;
    }
    if (const toml::node* stay = table.get("stay")) {
        if (event.kind != ShapeEvent::Kind::Join) fail(stay->source(), "stay belongs to join");
        event.stayMs = duration(*stay, "stay").value_or(0);
    }
    // The personas were read before the events.
    const std::string& first = plan.personas.empty() ? defaults_.baseName : plan.personas.front().name;
    const auto known = [&](const std::string& name) {
        return plan.personas.empty() ? name == defaults_.baseName
                                     : std::any_of(plan.personas.begin(), plan.personas.end(),
                                                   [&](const Persona& p) { return p.name == name; });
    };
    if (const toml::node* persona = table.get("persona")) {
        if (!persona->is_string()) {
            fail(persona->source(), "persona needs a persona's name, got " + shown(*persona));
        } else if (!known(persona->as_string()->get())) {
            fail(persona->source(), "persona: the plan has no persona named " + shown(*persona));
        } else {
            event.persona = persona->as_string()->get();
        }
    } else if (event.kind == ShapeEvent::Kind::Join) {
        event.persona = first;
    }
    plan.events.push_back(std::move(event));
}

// Every persona's name is its own, even with its bots' numbers after it.
void Reader::checkNames(const Plan& plan) {
    for (size_t i = 0; i < plan.personas.size(); ++i) {
        const Persona& later = plan.personas[i];
        for (size_t j = 0; j < i; ++j) {
            const Persona& earlier = plan.personas[j];
            const SourcePlace& at = later.where;
            if (later.name == earlier.name) {
                fail(at, "a second persona named '" + later.name + "' (the first is at " + earlier.where.text() + ")");
                continue;
            }
            // Walker1's bot 1 and Walker's bot 11 would both be Walker11.
            const auto [shorter, longer] = std::minmax(earlier.name, later.name,
                                                      [](const auto& a, const auto& b) { return a.size() < b.size(); });
            const std::string_view rest = std::string_view(longer).substr(shorter.size());
            if (longer.rfind(shorter, 0) == 0 &&
                std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                fail(at, "personas '" + earlier.name + "' and '" + later.name +
                             "' would give their bots the same names (" + longer + "1)");
            }
        }
    }
}

void Reader::checkShares(const Plan& plan) {
    const bool anyShared = std::any_of(plan.personas.begin(), plan.personas.end(),
                                       [](const Persona& p) { return !p.count; });
    double weights = 0;
    for (size_t i = 0; i < plan.personas.size(); ++i) {
        const Persona& p = plan.personas[i];
        const bool finite = std::isfinite(weights);
        weights += p.count ? 0 : p.weight;
        // Shares of an infinite sum would all be 0 but the first persona's.
        if (finite && !std::isfinite(weights)) {
            fail(weights_[i]->source(),
                 "the weights of the personas without a count add up to more than a number holds: give smaller ones");
        }
    }
    if (anyShared && weights <= 0) {
        const toml::node* first = *std::find_if(weights_.begin(), weights_.end(), [](auto* n) { return n != nullptr; });
        fail(first->source(), "the weights of the personas without a count add up to 0: give one a weight above 0");
    }
    const bool shaped = !plan.stages.empty() || plan.arrivals;
    if (plan.count && shaped) {
        fail(plan.countPlace, std::string("count with ") + (plan.arrivals ? "[arrivals]" : "[[stage]]") +
                                  ": the shape says how many bots run");
    } else if (plan.count && !plan.personas.empty() && !anyShared) {
        fail(plan.countPlace, "count, but every persona has a count of its own: nothing is shared");
    }
    if (shaped && !plan.personas.empty() && !anyShared) {
        fail(plan.shapePlace, "the shape calls for bots, but every persona has a count of its own: give one a weight");
    }
}

}  // namespace

bool readPlan(const std::string& path, const BotSettings& defaults, Plan& plan, std::string& error) {
    std::string content, why;
    if (!readRegularFile(path, kMaxPlanBytes, content, why)) {
        error = "kel_bot: --plan needs a plan file it can read, got \"" + path + "\" (" + why + ")";
        return false;
    }
    return readPlanText(content, path, defaults, plan, error);
}

bool readPlanText(const std::string& content, const std::string& path, const BotSettings& defaults, Plan& plan,
                  std::string& error) {
    Reader reader(path, defaults);
    if (const auto at = overlongKey(content)) {
        reader.fail(at->first, at->second,
                    "a dotted key of more than " + std::to_string(kMaxKeyParts) + " parts: a plan's keys have one or two");
        error = reader.error();
        return false;
    }
    try {
        const toml::table root = toml::parse(content, path);
        reader.read(root, plan);
    } catch (const toml::parse_error& e) {
        reader.fail(e.source(), std::string(e.description()));
    }
    if (reader.failed()) error = reader.error();
    plan.text = std::move(content);
    return !reader.failed();
}

}  // namespace kel
