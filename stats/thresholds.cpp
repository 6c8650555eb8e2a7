#include "stats/thresholds.h"

#include <charconv>
#include <cstdio>
#include <map>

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
    const std::string stat = name.substr(cut + 1);
    const std::map<std::string, double> kStats = {{"p50", 0.50}, {"p90", 0.90}, {"p99", 0.99}, {"max", 1.0}};
    const auto s = kStats.find(stat);
    if (s == kStats.end()) return std::nullopt;
    return TimeName{time->histogram, s->second};
}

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
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    const auto [rest, ec] = std::from_chars(begin, end, t.value);
    if (ec != std::errc() || rest == begin || !(t.value >= 0)) {
        error = "no number after the comparison";
        return std::nullopt;
    }
    const std::string unit(rest, end);
    if (unit == "%" && isCount) {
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

std::vector<std::string> failedThresholds(const std::vector<Threshold>& thresholds, const RunSummary& s) {
    std::vector<std::string> failed;
    for (const Threshold& t : thresholds) {
        const std::optional<double> figure = figureOf(t, s);
        if (!figure) {
            failed.push_back(t.text + " (no samples)");
        } else if (!holds(t.op, *figure, t.value)) {
            char was[64];
            const bool isTime = countNamed(t.name) == nullptr;
            std::snprintf(was, sizeof was, " (was %g%s)", *figure, t.percent ? "%" : isTime ? " ms" : "");
            failed.push_back(t.text + was);
        }
    }
    return failed;
}

}  // namespace kel
