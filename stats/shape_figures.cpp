#include "stats/shape_figures.h"

#include <algorithm>

#include "platform/format.h"

namespace kel {
namespace {

unsigned long long ull(uint64_t n) { return static_cast<unsigned long long>(n); }

std::string secondsText(uint64_t ms) { return format("%.1f s", static_cast<double>(ms) / 1000.0); }

}  // namespace

std::string groupedNumber(uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string BreakingPoint::text() const {
    const std::string shown = format("%g%s", value, unit.c_str());
    return format("held %s bots in the world; at %s (%llu s) %s reached %s (threshold %s)",
                  groupedNumber(heldBots).c_str(), groupedNumber(atBots).c_str(), ull(atMs / 1000), figure.c_str(),
                  shown.c_str(), threshold.c_str());
}

std::string EventFigures::recovery() const {
    // Bots the shape let go while out were not waited for: 95% is of those that stayed.
    if (dropped > 0 && leftWhileOut == dropped) return "every one left the run before it was back";
    std::string said = back95Ms ? "95% back in the world after " + secondsText(*back95Ms)
                                : std::string("95% never back in the world");
    if (leftWhileOut > 0) said += format(" (%llu left the run while out)", ull(leftWhileOut));
    return said;
}

void ShapeFigures::merge(const ShapeFigures& other) {
    if (stages.size() < other.stages.size()) stages.resize(other.stages.size());
    for (size_t i = 0; i < other.stages.size(); ++i) {
        StageFigures& s = stages[i];
        const StageFigures& o = other.stages[i];
        if (s.name.empty()) s = StageFigures{o.name, o.startMs, o.endMs};
        s.endMs = std::max(s.endMs, o.endMs);
        s.bots += o.bots;
        s.answerP99Ms = std::max(s.answerP99Ms, o.answerP99Ms);
        s.rttP99Ms = std::max(s.rttP99Ms, o.rttP99Ms);
        s.stalls += o.stalls;
        s.errors += o.errors;
        s.left += o.left;
    }
    if (events.size() < other.events.size()) events.resize(other.events.size());
    for (size_t i = 0; i < other.events.size(); ++i) {
        EventFigures& e = events[i];
        const EventFigures& o = other.events[i];
        if (e.text.empty()) {
            e = EventFigures{.atMs = o.atMs, .text = o.text, .back95Ms = o.back95Ms, .dropLink = o.dropLink};
        }
        e.dropped += o.dropped;
        e.failedResumes += o.failedResumes;
        e.leftWhileOut += o.leftWhileOut;
        if (e.back95Ms && o.back95Ms) e.back95Ms = std::max(*e.back95Ms, *o.back95Ms);
        if (!o.back95Ms) e.back95Ms.reset();
    }
    if (!breakingPoint || (other.breakingPoint && other.breakingPoint->atMs < breakingPoint->atMs)) {
        breakingPoint = other.breakingPoint;
    }
}

std::string ShapeFigures::summaryLines() const {
    std::string out;
    if (!stages.empty()) {
        out += format("  %-26s %10s %8s %10s %10s %8s %8s %8s\n", "stages", "time (s)", "bots", "answer p99", "rtt p99",
                      "stalls", "errors", "left");
        for (const StageFigures& s : stages) {
            const std::string span = format("%.1f-%.1f", static_cast<double>(s.startMs) / 1000.0,
                                            static_cast<double>(s.endMs) / 1000.0);
            out += format("    %-24s %10s %8llu %10llu %10llu %8llu %8llu %8llu\n", s.name.c_str(), span.c_str(),
                          ull(s.bots), ull(s.answerP99Ms), ull(s.rttP99Ms), ull(s.stalls), ull(s.errors), ull(s.left));
        }
    }
    for (const EventFigures& e : events) {
        out += format("  event at %s: %s", secondsText(e.atMs).c_str(), e.text.c_str());
        if (e.dropLink) {
            out += "; " + e.recovery() + format("; %llu resumes failed", ull(e.failedResumes));
        }
        out += "\n";
    }
    if (breakingPoint) out += "  breaking point: " + breakingPoint->text() + "\n";
    return out;
}

}  // namespace kel
