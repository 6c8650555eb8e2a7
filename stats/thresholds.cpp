#include "stats/thresholds.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "stats/figure_table.h"

namespace kel {
namespace {

const CountFigure* countNamed(const std::string& name) {
    for (const CountFigure& c : countFigures()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

const TimeFigure* timeNamed(const std::string& name) {
    for (const TimeFigure& t : timeFigures()) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

struct TimeName {
    FigureField<Histogram> histogram;
    double share = 0;  // 1 for max
};

std::optional<TimeName> timeName(const std::string& name) {
    const size_t cut = name.rfind('_');
    if (cut == std::string::npos) return std::nullopt;
    const TimeFigure* time = timeNamed(name.substr(0, cut));
    if (time == nullptr) return std::nullopt;
    for (const TimeStat& stat : kTimeStats) {
        if (name.compare(cut + 1, std::string::npos, stat.suffix) == 0) return TimeName{time->histogram, stat.share};
    }
    return std::nullopt;
}

bool isTime(const Threshold& t) { return countNamed(t.name) == nullptr; }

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

std::optional<Threshold> parseThreshold(const std::string& text, std::string& error) {
    Threshold t;
    t.text = text;
    size_t i = 0;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= '0' && text[i] <= '9') || text[i] == '_')) ++i;
    t.name = text.substr(0, i);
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
    const bool isTime = timeName(t.name).has_value();
    if (!isCount && !isTime) {
        error = "unknown figure \"" + t.name + "\"";
        return std::nullopt;
    }
    if (!haveOp) {
        error = "no comparison (<, <=, >, >=, ==, !=) after " + t.name;
        return std::nullopt;
    }
    // A sign makes the number a change against the baseline.
    const bool signed_ = i < text.size() && (text[i] == '+' || text[i] == '-');
    const bool negative = signed_ && text[i] == '-';
    if (signed_) {
        t.against = Threshold::Against::Change;
        ++i;
    }
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(begin, end, t.value);
    if (ec != std::errc() || rest == begin || !(t.value >= 0)) {
        error = "no number after the comparison";
        return std::nullopt;
    }
    if (negative) t.value = -t.value;
    const std::string unit(rest, end);
    if (unit == "%" && signed_) {
        t.against = Threshold::Against::RelativeChange;
    } else if (unit == "%" && isCount) {
        t.percent = true;
    } else if ((unit == "ms" || unit.empty()) && isTime) {
    } else if (unit == "s" && isTime) {
        t.value *= 1000.0;
    } else if (!unit.empty() || !isCount) {
        error = "\"" + unit + "\" does not fit " + t.name + (isTime ? " (a time: ms or s)" : " (a count: a number or %)");
        return std::nullopt;
    }
    return t;
}

std::optional<double> figureOf(const Threshold& t, const RunSummary& s) {
    if (const CountFigure* c = countNamed(t.name)) {
        const double count = static_cast<double>(c->value(s));
        if (!t.percent) return count;
        if (s.fleet.bots == 0) return std::nullopt;
        return 100.0 * count / static_cast<double>(s.fleet.bots);
    }
    const TimeName time = *timeName(t.name);
    const Histogram& h = time.histogram.of(s.figures);
    if (h.count() == 0) return std::nullopt;
    return static_cast<double>(h.percentile(time.share));
}

std::string figureText(const Threshold& t, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g%s", value, t.percent ? "%" : isTime(t) ? " ms" : "");
    return text;
}

std::vector<ThresholdResult> judgeThresholds(const std::vector<Threshold>& thresholds, const RunSummary& s,
                                             const RunSummary* baseline) {
    std::vector<ThresholdResult> results;
    for (const Threshold& t : thresholds) {
        ThresholdResult r{t, figureOf(t, s), baseline ? figureOf(t, *baseline) : std::nullopt, false, ""};
        if (!r.measured) {
            r.failure = t.text + " (no samples)";
        } else if (!t.needsBaseline()) {
            r.baseline.reset();
            r.passed = holds(t.op, *r.measured, t.value);
            if (!r.passed) r.failure = t.text + " (was " + figureText(t, *r.measured) + ")";
        } else if (!baseline) {
            r.failure = t.text + " (no baseline to compare with)";
        } else if (!r.baseline) {
            r.failure = t.text + " (no samples in the baseline)";
        } else {
            const double now = *r.measured, before = *r.baseline;
            // Two times the histograms cannot tell apart have not changed.
            const bool same = isTime(t) ? withinPrecision(static_cast<uint64_t>(now), static_cast<uint64_t>(before))
                                        : now == before;
            const double change = same ? 0.0 : now - before;
            char changed[64];
            double judged = change;
            if (t.against == Threshold::Against::RelativeChange) {
                judged = change == 0.0    ? 0.0
                         : before == 0.0 ? std::numeric_limits<double>::infinity()
                                         : 100.0 * change / before;
                if (std::isinf(judged)) {
                    std::snprintf(changed, sizeof changed, "up from 0");
                } else {
                    std::snprintf(changed, sizeof changed, "%+.1f%%", judged);
                }
            } else {
                std::snprintf(changed, sizeof changed, "%+g%s", change, isTime(t) ? " ms" : "");
            }
            r.passed = holds(t.op, judged, t.value);
            if (!r.passed) {
                r.failure = t.text + " (was " + figureText(t, now) + " against " + figureText(t, before) + ", " +
                            (same ? std::string("unchanged") : changed) + ")";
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
        if (!r.passed) failed.push_back(r.failure);
    }
    return failed;
}

}  // namespace kel
