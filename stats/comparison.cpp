#include "stats/comparison.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/format.h"
#include "platform/terminal_text.h"
#include "stats/figure_table.h"

namespace kel {
namespace {

using Verdict = FigureChange::Verdict;

// Both values known: the change, and which way it goes. `kept`: the values
// as a histogram keeps them, whose precision decides what is a change.
void judge(FigureChange& row, Better better, std::optional<std::pair<uint64_t, uint64_t>> kept = std::nullopt) {
    if (!row.base || !row.current) {
        // Measured in one run only: there is nothing to weigh it against.
        if (row.base || row.current) row.verdict = Verdict::Changed;
        return;
    }
    const double base = *row.base, current = *row.current;
    const bool same = kept ? withinPrecision(kept->first, kept->second) : base == current;
    if (same) {
        row.withinPrecision = base != current;
        return;
    }
    row.change = current - base;
    if (base != 0) row.relative = 100.0 * row.change / base;
    if (better == Better::Neither || better == Better::Own) {
        row.verdict = Verdict::Changed;
    } else {
        row.verdict = (row.change > 0) == (better == Better::Lower) ? Verdict::Worse : Verdict::Better;
    }
}

std::optional<double> shareOfBots(uint64_t count, const RunSummary& s) {
    if (s.fleet.bots == 0) return std::nullopt;
    return 100.0 * static_cast<double>(count) / static_cast<double>(s.fleet.bots);
}

std::optional<double> shown(const Histogram& h, Unit unit, double share) {
    if (h.count() == 0) return std::nullopt;
    return inShownUnit(unit, h.percentile(share));
}

// How far a row is from unchanged, for the order: a rise from 0 is the farthest.
double distance(const FigureChange& row) {
    return row.relative ? std::fabs(*row.relative) : std::numeric_limits<double>::infinity();
}

std::string seconds(uint64_t ms) { return format("%.1f s", static_cast<double>(ms) / 1000.0); }

std::vector<std::string> notesOn(const RunSummary& base, const RunSummary& current, const Comparison& c) {
    std::vector<std::string> notes;
    if (base.program != current.program) {
        const auto who = [](const RunSummary& s) {
            return s.program.empty() ? std::string("a kel_bot that does not say which (an earlier one, or several)")
                                     : s.program;
        };
        notes.push_back("the baseline was counted by " + who(base) + ", the current run by " + who(current) +
                        ": a figure one of them does not count shows as 0 or unmeasured there");
    }
    for (const auto& [s, name] : {std::pair{&base, &c.baseName}, std::pair{&current, &c.currentName}}) {
        if (!s->complete) {
            notes.push_back(*name + " is cut short (the first " + seconds(s->durationMs) +
                            " of a run that had not ended): its counts are lower than a whole run's");
        }
    }
    if (base.fleet.bots != current.fleet.bots) {
        notes.push_back(format("the runs had different numbers of bots (%llu and %llu): compare shares rather than counts",
                               static_cast<unsigned long long>(base.fleet.bots),
                               static_cast<unsigned long long>(current.fleet.bots)));
    }
    const double longer = static_cast<double>(std::max(base.durationMs, current.durationMs));
    const double shorter = static_cast<double>(std::min(base.durationMs, current.durationMs));
    if (longer > shorter * 1.1) {
        notes.push_back("the runs lasted " + seconds(base.durationMs) + " and " + seconds(current.durationMs) +
                        ": counts over a run grow with its length");
    }
    return notes;
}

}  // namespace

size_t Comparison::count(Verdict verdict) const {
    return static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [verdict](const FigureChange& r) { return r.verdict == verdict; }));
}

Comparison compareRuns(const RunSummary& base, const RunSummary& current, std::string baseName,
                       std::string currentName) {
    Comparison c;
    c.baseName = std::move(baseName);
    c.currentName = std::move(currentName);
    c.notes = notesOn(base, current, c);
    for (const CountFigure& count : countFigures()) {
        const uint64_t before = count.value(base), now = count.value(current);
        FigureChange row{count.name, count.label, "", 0, static_cast<double>(before), static_cast<double>(now)};
        judge(row, count.better);
        (count.better == Better::Own ? c.own : c.rows).push_back(row);
        if (!count.ofBots) continue;
        FigureChange share{count.name + "%", count.label + " (share of the bots)", "%", 1, shareOfBots(before, base),
                           shareOfBots(now, current)};
        judge(share, count.better);
        c.rows.push_back(share);
    }
    for (const TimeFigure& time : timeFigures()) {
        const Histogram& before = time.histogram.of(base.figures);
        const Histogram& now = time.histogram.of(current.figures);
        const std::string label = time.request ? "answer to " + time.label : time.label;
        if (before.count() == 0 && now.count() == 0) {
            c.unmeasured.push_back(label);
            continue;
        }
        for (const TimeStat& stat : kTimeStats) {
            // Shares and the loop's work (fractions of a millisecond) with two decimals.
            FigureChange row{time.name + "_" + stat.suffix, label + " " + stat.suffix, unitText(time.unit),
                             time.unit == Unit::BasisPoints || time.unit == Unit::Us ? 2 : 0,
                             shown(before, time.unit, stat.share), shown(now, time.unit, stat.share)};
            judge(row, time.better, std::pair{before.percentile(stat.share), now.percentile(stat.share)});
            (time.better == Better::Own ? c.own : c.rows).push_back(row);
        }
    }
    std::stable_sort(c.rows.begin(), c.rows.end(), [](const FigureChange& a, const FigureChange& b) {
        if (a.verdict != b.verdict) return a.verdict < b.verdict;
        const bool weighed = a.verdict == Verdict::Worse || a.verdict == Verdict::Better;
        return weighed && distance(a) > distance(b);
    });
    return c;
}

std::string valueText(const FigureChange& row, const std::optional<double>& value) {
    if (!value) return "-";
    const bool percent = std::string_view(row.unit) == "%";
    return format("%.*f%s%s", row.decimals, *value, *row.unit && !percent ? " " : "", row.unit);
}

std::string changeText(const FigureChange& row) {
    if (!row.base || !row.current) return "";
    if (row.change == 0) return "0";
    // A change of a share is in points of it, not a share of the share.
    const char* unit = std::string_view(row.unit) == "%" ? "pts" : row.unit;
    return format("%+.*f%s%s", row.decimals, row.change, *unit ? " " : "", unit);
}

std::string relativeText(const FigureChange& row) {
    if (!row.current && row.base) return "gone";
    if (row.verdict == Verdict::Unchanged) return "";
    if (!row.relative) return "new";
    return format("%+.1f%%", *row.relative);
}

std::string verdictText(const FigureChange& row) {
    switch (row.verdict) {
        case Verdict::Worse: return "worse";
        case Verdict::Better: return "better";
        case Verdict::Changed: return "changed";
        case Verdict::Unchanged: break;
    }
    return row.withinPrecision ? "within precision" : "unchanged";
}

std::string comparisonHeadline(const Comparison& c) {
    return format("%zu worse, %zu better, %zu changed, %zu unchanged", c.count(Verdict::Worse),
                  c.count(Verdict::Better), c.count(Verdict::Changed), c.count(Verdict::Unchanged));
}

std::string comparisonTable(const Comparison& c) {
    // The files' names and what the files say (the programs that wrote them)
    // reach the terminal: each line stays one line.
    std::string out =
        "kel_bot comparison: " + printable(c.currentName) + " against the baseline " + printable(c.baseName) + "\n";
    for (const std::string& note : c.notes) out += "note: " + printable(note) + "\n";
    out += "  " + comparisonHeadline(c) + "\n";
    constexpr const char* kRow = "  %-20s %12s %12s %12s %10s  %s\n";
    const auto line = [&](const FigureChange& row) {
        return format(kRow, row.name.c_str(), valueText(row, row.base).c_str(), valueText(row, row.current).c_str(),
                      changeText(row).c_str(), relativeText(row).c_str(), verdictText(row).c_str());
    };
    out += format(kRow, "figure", "baseline", "current", "change", "relative", "verdict");
    for (const FigureChange& row : c.rows) out += line(row);
    if (!c.unmeasured.empty()) {
        std::string list;
        for (const std::string& u : c.unmeasured) list += (list.empty() ? "" : ", ") + u;
        out += "  measured in neither run: " + list + "\n";
    }
    if (c.own.empty()) return out;
    out += std::string("  ") + kOwnFiguresHeading + ":\n";
    for (const FigureChange& row : c.own) out += line(row);
    return out;
}

}  // namespace kel
