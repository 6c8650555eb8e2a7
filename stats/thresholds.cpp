/*
 * Parses pass/fail conditions on a run's figures and judges them, alone or against a baseline run.
 * A condition is a figure's name, a comparison, a number with an optional sign, and a unit.
 * parseThreshold rejects unknown names and scales the number by its unit, so that it can be
 * compared directly with what figureOf returns. The later functions rely on that check and look
 * the name up again without testing for failure. judgeThresholds turns each condition into a
 * result, and failedThresholds keeps only the failure texts.
 */
#include "stats/thresholds.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/format.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

// The pointer leads into the table that timeFigures gives and is valid only as long as that table.
const TimeFigure* timeNamed(const std::string& name) {
    for (const TimeFigure& t : timeFigures()) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

const ValueFigure* valueNamed(const std::string& name) {
    for (const ValueFigure& v : valueFigures()) {
        if (name == v.name) return &v;
    }
    return nullptr;
}

// A histogram's name taken apart: which histogram, and which share of its samples to pass to
// percentile.
struct TimeName {
    const TimeFigure* figure = nullptr;
    double share = 0;  // 1 for max
};

std::optional<TimeName> timeName(const std::string& name) {
    // Split at the last underscore, since a figure's own name may contain some: a_b_max is looked
    // up as a_b with the suffix max.
    const size_t cut = name.rfind('_');
    if (cut == std::string::npos) return std::nullopt;
    const TimeFigure* time = timeNamed(name.substr(0, cut));
    if (time == nullptr) return std::nullopt;
    for (const TimeStat& stat : kTimeStats) {
        if (name.compare(cut + 1, std::string::npos, stat.suffix) == 0) return TimeName{time, stat.share};
    }
    return std::nullopt;
}

// A histogram's value as it is kept (before its unit is applied), for the
// precision of a change; nullopt for a count or without samples.
std::optional<uint64_t> keptValue(const Threshold& t, const RunSummary& s) {
    const std::optional<TimeName> time = timeName(t.name);
    // A count's name wins over a histogram's, as it does in figureOf.
    if (!time || countNamed(t.name)) return std::nullopt;
    const Histogram& h = time->figure->histogram.of(s.figures);
    if (h.count() == 0) return std::nullopt;
    return h.percentile(time->share);
}

// The unit of a figure that is not a count (a histogram or a value figure).
Unit unitOfFigure(const std::string& name) {
    if (const ValueFigure* v = valueNamed(name)) return v->unit;
    // Dereferenced unchecked: the name must be a known one and not a count.
    return timeName(name)->figure->unit;
}

// What a figure's number means, for an error about a unit that does not fit it.
std::string unitOf(const std::string& name) {
    if (countNamed(name)) return "a count: a number, or % for a share of the bots";
    return unitTakes(unitOfFigure(name));
}

// How a failed threshold shows the figure's value after the number.
const char* shownSuffix(const std::string& name) { return countNamed(name) ? "" : unitSuffix(unitOfFigure(name)); }

// Equal and NotEqual compare doubles exactly, with no tolerance.
bool holds(Threshold::Op op, double figure, double value) {
    switch (op) {
        case Threshold::Op::Less: return figure < value;
        case Threshold::Op::LessEqual: return figure <= value;
        case Threshold::Op::Greater: return figure > value;
        case Threshold::Op::GreaterEqual: return figure >= value;
        case Threshold::Op::Equal: return figure == value;
        case Threshold::Op::NotEqual: return figure != value;
    }
    return false;
}

}  // namespace

// Reads the text from left to right with i as the position. A nullopt comes with error set.
std::optional<Threshold> parseThreshold(const std::string& text, std::string& error) {
    Threshold t;
    t.text = text;
    size_t i = 0;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= '0' && text[i] <= '9') || text[i] == '_')) ++i;
    t.name = text.substr(0, i);
    // The two-character symbols stand first: otherwise "<" would match the start of "<=" and leave
    // "=" where the number should begin.
    static const std::pair<const char*, Threshold::Op> kOps[] = {
        {"<=", Threshold::Op::LessEqual}, {">=", Threshold::Op::GreaterEqual}, {"==", Threshold::Op::Equal},
        {"!=", Threshold::Op::NotEqual},  {"<", Threshold::Op::Less},          {">", Threshold::Op::Greater}};
    bool haveOp = false;
    for (const auto& [symbol, op] : kOps) {
        if (text.compare(i, std::char_traits<char>::length(symbol), symbol) == 0) {
            t.op = op;
            i += std::char_traits<char>::length(symbol);
            haveOp = true;
            break;
        }
    }
    const bool isCount = countNamed(t.name) != nullptr;
    const std::optional<TimeName> histogram = timeName(t.name);
    const ValueFigure* value = valueNamed(t.name);
    // Tested before the comparison, so a text with both mistakes is reported for its name.
    if (!isCount && !histogram && !value) {
        error = "unknown figure \"" + t.name + "\"";
        return std::nullopt;
    }
    if (!haveOp) {
        error = "no comparison (<, <=, >, >=, ==, !=) after " + t.name;
        return std::nullopt;
    }
    // A sign makes the number a change against the baseline.
    const bool withSign = i < text.size() && (text[i] == '+' || text[i] == '-');
    // The sign is read by hand because from_chars does not accept a leading plus.
    const bool negative = withSign && text[i] == '-';
    if (withSign) {
        t.against = Threshold::Against::Change;
        ++i;
    }
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(begin, end, t.value);
    // Written as a negation so that a NaN is refused too; a second minus sign before a nonzero
    // number fails here as well.
    if (ec != std::errc() || rest == begin || !(t.value >= 0)) {
        error = "no number after the comparison";
        return std::nullopt;
    }
    if (negative) t.value = -t.value;
    // Whatever follows the number counts as the unit, so stray text, even a space, ends in the
    // error about the unit.
    const std::string unit(rest, end);
    // After a sign, % means relative to the baseline, for a count too; without one, on a count, it
    // means a share of the bots. So +5% keeps the value 5 and is not scaled.
    if (withSign && unit == "%") {
        t.against = Threshold::Against::RelativeChange;
        return t;
    }
    if (isCount) {
        if (unit.empty() || unit == "%") {
            t.shareOfBots = unit == "%";
            return t;
        }
    } else if (const std::optional<double> factor = suffixFactor(unitOfFigure(t.name), unit)) {
        t.value *= *factor;
        return t;
    }
    error = "\"" + unit + "\" does not fit " + t.name + " (" + unitOf(t.name) + ")";
    return std::nullopt;
}

// Gives nullopt where there is nothing to measure: a share without bots, a value figure without a
// value, or a histogram without samples. As a share, 5 out of 200 bots is 2.5.
std::optional<double> figureOf(const Threshold& t, const RunSummary& s) {
    if (const CountFigure* c = countNamed(t.name)) {
        const double count = static_cast<double>(c->value(s));
        if (!t.shareOfBots) return count;
        if (s.fleet.bots == 0) return std::nullopt;
        return 100.0 * count / static_cast<double>(s.fleet.bots);
    }
    if (const ValueFigure* v = valueNamed(t.name)) {
        const std::optional<double> value = v->value(s);
        if (!value) return std::nullopt;
        return inShownUnit(v->unit, *value);
    }
    // Neither a count nor a value figure, so an accepted name must be a histogram's.
    const TimeName time = *timeName(t.name);
    const Histogram& h = time.figure->histogram.of(s.figures);
    if (h.count() == 0) return std::nullopt;
    return inShownUnit(time.figure->unit, static_cast<double>(h.percentile(time.share)));
}

// Returns the field, not a histogram, so that a caller can read it from other figures and pass the
// result to timeFigureOf.
std::optional<FigureField<Histogram>> timeHistogramOf(const Threshold& t) {
    if (countNamed(t.name)) return std::nullopt;
    const std::optional<TimeName> time = timeName(t.name);
    if (!time) return std::nullopt;
    return time->figure->histogram;
}

// Needs a threshold for which timeHistogramOf gives a field. Unlike figureOf, it does not check
// that h has samples.
double timeFigureOf(const Threshold& t, const Histogram& h) {
    const TimeName time = *timeName(t.name);
    return inShownUnit(time.figure->unit, h.percentile(time.share));
}

const char* thresholdSuffix(const Threshold& t) { return t.shareOfBots ? "%" : shownSuffix(t.name); }

// Compares with the number as given, so for a threshold against a baseline the caller must pass
// the change, not the figure.
bool thresholdHolds(const Threshold& t, double figure) { return holds(t.op, figure, t.value); }

std::string figureText(const Threshold& t, double value) {
    char text[64];
    // %g keeps six significant digits, while the judging uses the full value, so a failure can
    // show a number that looks equal to its limit.
    std::snprintf(text, sizeof text, "%g%s", value, t.shareOfBots ? "%" : shownSuffix(t.name));
    return text;
}

std::vector<ThresholdResult> judgeThresholds(const std::vector<Threshold>& thresholds, const RunSummary& s,
                                             const RunSummary* baseline) {
    std::vector<ThresholdResult> results;
    for (const Threshold& t : thresholds) {
        // passed starts as false, so the branches that cannot compare only need to set the reason.
        ThresholdResult r{t, figureOf(t, s), baseline ? figureOf(t, *baseline) : std::nullopt, false, ""};
        if (!r.measured) {
            r.failure = t.text + " (no samples)";
        } else if (!t.needsBaseline()) {
            // Dropped where it plays no part, so that a result carries a baseline only if the
            // threshold asked for one.
            r.baseline.reset();
            r.passed = holds(t.op, *r.measured, t.value);
            if (!r.passed) r.failure = t.text + " (was " + figureText(t, *r.measured) + ")";
        } else if (!baseline) {
            r.failure = t.text + " (no baseline to compare with)";
        } else if (!r.baseline) {
            r.failure = t.text + " (no samples in the baseline)";
        } else {
            const double now = *r.measured, before = *r.baseline;
            // Two values the histograms cannot tell apart have not changed.
            const std::optional<uint64_t> keptNow = keptValue(t, s), keptBefore = keptValue(t, *baseline);
            // keptBefore can be read here: keptNow shows that the figure is a histogram's, and
            // r.baseline being set means that the baseline's histogram has samples.
            const bool same = keptNow ? withinPrecision(*keptNow, *keptBefore) : now == before;
            // Exactly 0 when unchanged, which the comparisons with 0.0 below depend on.
            const double change = same ? 0.0 : now - before;
            std::string changed = "unchanged";
            double judged = change;
            if (t.against == Threshold::Against::RelativeChange) {
                // From 200 to 230 is 15, so a limit of <=+10% fails with "+15.0%". A baseline of 0
                // would divide by zero; the change then counts as infinite, which no finite upper
                // limit allows.
                judged = change == 0.0   ? 0.0
                         : before == 0.0 ? std::numeric_limits<double>::infinity()
                                         : 100.0 * change / before;
                if (change != 0.0) changed = std::isinf(judged) ? "up from 0" : format("%+.1f%%", judged);
            } else if (change != 0.0) {
                changed = format("%+g%s", change, t.shareOfBots ? "%" : shownSuffix(t.name));
            }
            // The sign is already in t.value, so a limit of >=-5% compares the change with -5.
            r.passed = holds(t.op, judged, t.value);
            if (!r.passed) {
                r.failure = t.text + " (was " + figureText(t, now) + " against " + figureText(t, before) + ", " +
                            changed + ")";
            }
        }
        results.push_back(std::move(r));
    }
    return results;
}

std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& s,
                                          const RunSummary* baseline) {
    std::vector<std::string> failed;
    for (const ThresholdResult& r : judgeThresholds(thresholds, s, baseline)) {
        // Texts keep the order of the thresholds; an empty list means that none failed.
        if (!r.passed) failed.push_back(r.failure);
    }
    return failed;
}

}  // namespace kel
