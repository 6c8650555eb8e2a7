#include "app/run_shape.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "app/plan.h"
#include "core/figures.h"

namespace kel {
namespace {

// "kel_bot: plan.toml:12:5: message", or without the place when there is none.
std::string errorAt(const SourcePlace& where, const std::string& message) {
    return "kel_bot: " + (where.empty() ? "" : where.text() + ": ") + message;
}

// The most bots the arrivals can hold at once: all that arrive before the
// end, or all that arrive within one longest session, and at most max.
double arrivalBound(const Arrivals& a, uint64_t endMs) {
    double peak = a.perSecond;
    uint64_t t = 0;
    for (const ArrivalStage& stage : a.stages) {
        if (t >= endMs) break;
        peak = std::max(peak, stage.perSecond);
        t += stage.overMs;
    }
    double bound = std::ceil(a.arrivedBy(endMs));
    if (a.sessionMaxMs > 0) bound = std::min(bound, std::ceil(peak * static_cast<double>(a.sessionMaxMs) / 1000) + 1);
    if (a.max) bound = std::min(bound, static_cast<double>(*a.max));
    return bound;
}

// The most joiners alive at once: each from its event to the end of its stay,
// or to the run's end without one; an event at the end or later never happens.
double joinersAtOnce(const std::vector<ShapeEvent>& events, uint64_t endMs) {
    std::vector<std::pair<uint64_t, double>> changes;  // when, bots that join (+) or leave (-)
    for (const ShapeEvent& e : events) {
        if (e.kind != ShapeEvent::Kind::Join || (endMs > 0 && e.atMs >= endMs)) continue;
        changes.emplace_back(e.atMs, static_cast<double>(e.count));
        if (e.stayMs > 0) changes.emplace_back(e.atMs + e.stayMs, -static_cast<double>(e.count));
    }
    // At the same time the joiners come first: a leaver's slot is not free yet.
    std::sort(changes.begin(), changes.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
    double alive = 0, most = 0;
    for (const auto& [at, bots] : changes) most = std::max(most, alive += bots);
    return most;
}

const char* shapeWords(const CommandLineShape& line) { return line.arrivalRate ? "--arrival-rate" : "--stages"; }
const char* shapeWords(const Plan& plan) { return plan.arrivals ? "the plan's [arrivals]" : "the plan's [[stage]]"; }

}  // namespace

bool settleShape(Settings& s, const CommandLineShape& line, std::vector<std::string>& warnings, std::string& error) {
    const bool lineShaped = !line.stages.empty() || line.arrivalRate;
    if (!line.stages.empty() && line.arrivalRate) {
        error = errorAt({}, "--stages and --arrival-rate together: a run has either stages (a number of bots) or "
                            "arrivals (a rate), not both");
        return false;
    }
    if ((line.session || line.maxBots) && !line.arrivalRate) {
        error = errorAt({}, std::string(line.session ? "--session" : "--max-bots") +
                                " needs --arrival-rate: it shapes the arrivals of an open model");
        return false;
    }
    if (s.stopOnFail && s.reports.thresholds.empty()) {
        error = errorAt({}, "--stop-on-fail needs a --threshold to judge the run by");
        return false;
    }

    Plan plan;
    if (!s.planPath.empty() && !readPlan(s.planPath, s.bot, plan, error)) return false;
    s.reports.setup.planPath = s.planPath;
    s.reports.setup.planText = plan.text;
    const bool planShaped = !plan.stages.empty() || plan.arrivals;
    if (lineShaped && planShaped) {
        error = errorAt(plan.shapePlace, std::string(shapeWords(line)) + " with " + shapeWords(plan) +
                                             ": the run's shape is in the plan or on the command line, not both");
        return false;
    }
    if (plan.count && lineShaped) {
        error = errorAt(plan.countPlace, std::string("count with ") + shapeWords(line) +
                                             ": the shape says how many bots run");
        return false;
    }
    const bool shaped = lineShaped || planShaped;
    const SourcePlace& shapePlace = plan.shapePlace;
    const char* shapeName = lineShaped ? shapeWords(line) : shapeWords(plan);
    if (shaped && line.count) {
        error = errorAt(shapePlace, std::string("--count with ") + shapeName + ": the shape says how many bots run");
        return false;
    }
    if (shaped && line.spawnRate) {
        error = errorAt(shapePlace, std::string("--spawn-rate with ") + shapeName + ": the shape says when bots start");
        return false;
    }

    if (plan.personas.empty()) {
        Persona persona;
        persona.name = s.bot.baseName;
        persona.weight = 1;
        persona.bot = s.bot;
        s.personas.push_back(std::move(persona));
    } else {
        s.personas = std::move(plan.personas);
        if (line.name) warnings.push_back("kel_bot: --name is not used: the plan's personas name the bots");
    }
    const bool anyShared = std::any_of(s.personas.begin(), s.personas.end(), [](const Persona& p) { return !p.count; });
    // The plan has checked that its own shape and count have personas to share them.
    if (!anyShared && (lineShaped || line.count)) {
        error = errorAt(s.personas.front().where, std::string(line.count ? "--count" : shapeName) +
                                                      ", but every persona has a count of its own: give one a weight");
        return false;
    }

    // Each network keeps its figures, histograms and all, for the whole run and in its file.
    std::set<std::string> networks;
    for (const NetShare& share : s.netMix) networks.insert(share.conditions.impaired() ? share.conditions.name : "");
    for (const Persona& p : s.personas) networks.insert(p.bot.net.impaired() ? p.bot.net.name : "");
    if (networks.size() > kMaxNetworks) {
        error = errorAt(s.personas.back().where, "the bots' links are of " + std::to_string(networks.size()) +
                                                     " networks (--net-mix and each persona's --net): a run has at most " +
                                                     std::to_string(kMaxNetworks));
        return false;
    }

    LoadShape& shape = s.shape;
    shape.stages = lineShaped ? line.stages : plan.stages;
    if (line.arrivalRate) {
        Arrivals arrivals;
        arrivals.perSecond = *line.arrivalRate;
        if (line.session) {
            arrivals.sessionMinMs = line.session->minMs;
            arrivals.sessionMaxMs = line.session->maxMs;
        }
        if (line.maxBots) arrivals.max = static_cast<uint64_t>(*line.maxBots);
        shape.arrivals = arrivals;
    } else {
        shape.arrivals = plan.arrivals;
    }
    shape.events = std::move(plan.events);
    if (!shaped) shape.steadyBots = line.count ? s.botCount : plan.count ? *plan.count : anyShared ? 1 : 0;

    // The command line's --seconds wins over the plan's, as its options win over a persona's defaults.
    if (!line.seconds && plan.seconds) s.runSeconds = *plan.seconds;
    const uint64_t limitMs = s.runSeconds > 0 ? static_cast<uint64_t>(s.runSeconds) * 1000 : 0;
    if (!shape.stages.empty()) {
        const uint64_t stagesMs = std::accumulate(shape.stages.begin(), shape.stages.end(), uint64_t{0},
                                                  [](uint64_t sum, const Stage& st) { return sum + st.overMs; });
        if (stagesMs > kMaxDurationMs) {
            error = errorAt(shapePlace, std::string(shapeName) + " last longer than 2147483647 s");
            return false;
        }
        if (stagesMs == 0) {
            error = errorAt(shapePlace, std::string(shapeName) + " last no time at all: give a stage a duration");
            return false;
        }
        shape.endMs = limitMs > 0 ? std::min(limitMs, stagesMs) : stagesMs;
        s.runSeconds = static_cast<int32_t>((shape.endMs + 999) / 1000);
    } else if (shape.arrivals) {
        if (limitMs == 0) {
            error = errorAt(shapePlace, std::string(shapeName) +
                                            " needs the run's length: --seconds, or seconds in the plan");
            return false;
        }
        shape.endMs = limitMs;
    } else {
        shape.endMs = limitMs;
    }
    // Not an error: --seconds may shorten a plan's run on purpose.
    for (const ShapeEvent& event : shape.events) {
        if (shape.endMs > 0 && event.atMs >= shape.endMs) {
            warnings.push_back(errorAt(event.where, "at = " + durationText(event.atMs) + " is not before the run's end (" +
                                                        durationText(shape.endMs) + "): the event will not happen"));
        }
    }

    // The most bots at once: the shared ones at their peak, every counted
    // persona and the joiners at theirs (at most: a leave event is not counted).
    double most = static_cast<double>(shape.steadyBots);
    for (const Stage& stage : shape.stages) most = std::max(most, static_cast<double>(stage.target));
    if (shape.arrivals) most = arrivalBound(*shape.arrivals, shape.endMs);
    for (const Persona& p : s.personas) most += static_cast<double>(p.count.value_or(0));
    most += joinersAtOnce(shape.events, shape.endMs);
    if (most < 1) {
        error = errorAt(shaped ? shapePlace : s.personas.front().where, "the run would have no bot at all");
        return false;
    }
    s.botCount = static_cast<int32_t>(std::min(most, static_cast<double>(kMaxShapeBots)));
    return true;
}

}  // namespace kel
