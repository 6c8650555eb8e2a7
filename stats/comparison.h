#pragma once
#include <optional>
#include <string>
#include <vector>

#include "stats/summary.h"

namespace kel {

// The heading of kel_bot's own figures, apart from the server's in every
// comparison (text, Markdown, the page).
inline constexpr const char* kOwnFiguresHeading =
    "kel_bot's own figures, how its loop and its sends kept up (not the server's; not judged)";

// One figure of two runs, a baseline and a current one.
struct FigureChange {
    enum class Verdict : uint8_t { Worse, Better, Changed, Unchanged };
    std::string name;   // as thresholds name it: `welcomed`, `take_p99`; `welcomed%` for a share of the bots
    std::string label;  // as the tables show it
    const char* unit;   // "", "%", "ms" or "bots"
    int decimals;       // of the values as the tables show them
    std::optional<double> base, current;  // nullopt: no sample in that run
    Verdict verdict = Verdict::Unchanged;
    // Different values that the histograms cannot tell apart (see
    // withinPrecision): shown, but unchanged.
    bool withinPrecision = false;
    double change = 0;                // current - base; 0 when unchanged
    std::optional<double> relative;   // change / base in per cent; nullopt from 0
};

// Every figure of two runs, from the figure tables: the counts, the counts
// of bots as shares of the bots, and the p50, p90, p99 and max of every
// histogram (times, shares, bots) that either run measured; the worse ones first (the largest relative
// change first, a rise from 0 before any), then the better ones, then those
// that changed but are neither, then the unchanged in table order.
struct Comparison {
    std::string baseName, currentName;  // the files, or what else the runs are known by
    std::vector<std::string> notes;     // what makes the two hard to compare: versions, cut short, sizes
    std::vector<FigureChange> rows;
    std::vector<std::string> unmeasured;  // histograms that neither run measured (their labels)
    // kel_bot's own figures (Better::Own), in table order: changed or
    // unchanged, never better or worse, and not among the rows above.
    std::vector<FigureChange> own;

    size_t count(FigureChange::Verdict verdict) const;
};

Comparison compareRuns(const RunSummary& base, const RunSummary& current, std::string baseName,
                       std::string currentName);

// A figure's value as the tables show it ("230 ms", "99.5%", "-" for none),
// its change ("+130", "0") and its relative change ("+130.0%", "new", "").
std::string valueText(const FigureChange& row, const std::optional<double>& value);
std::string changeText(const FigureChange& row);
std::string relativeText(const FigureChange& row);
// "worse", "better", "changed", "unchanged" or "within precision".
std::string verdictText(const FigureChange& row);
// The line that sums it up: "compared with BASE: 2 worse, 1 better, 0
// changed, 40 unchanged".
std::string comparisonHeadline(const Comparison& c);

// The comparison as text: the notes, the headline, then a row a figure,
// kel_bot's own figures last and apart.
std::string comparisonTable(const Comparison& c);

}  // namespace kel
