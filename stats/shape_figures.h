#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// The main figures of one stage of a shaped run (or of the time after the
// last one): counted over the stage alone, bots at its end.
struct StageFigures {
    std::string name;               // "stage 2", "arrival stage 1", "after the stages"
    uint64_t startMs = 0, endMs = 0;  // from the start of the run
    uint64_t bots = 0;              // in the run at the stage's end (not gone, in the world or not)
    uint64_t answerP99Ms = 0;       // every kind of answer together; 0 without answers
    uint64_t rttP99Ms = 0;          // 0 without samples
    uint64_t stalls = 0;            // stall episodes that began in the stage
    uint64_t errors = 0;            // failed connects, links the server ended, rejections
    uint64_t left = 0;              // bots that said goodbye during the stage
};

// An event of the run's shape, as it happened.
struct EventFigures {
    uint64_t atMs = 0;
    std::string text;  // "drop_link 50%: 150 bots"
    // drop_link only: how many lost their links, after how long 95% of them
    // were back in the world (none when they never were), and the resumes
    // that failed: back without their old slot, or their link ended.
    uint64_t dropped = 0;
    std::optional<uint64_t> back95Ms;
    uint64_t failedResumes = 0;
    uint64_t leftWhileOut = 0;  // let go by the run's shape before they were back
    bool dropLink = false;

    // drop_link only: "95% back in the world after 2.6 s" and the like.
    std::string recovery() const;
};

// Where a run with --stop-on-fail broke: the bots in the world before the
// failing window and at the failure, and the mark that failed.
struct BreakingPoint {
    uint64_t heldBots = 0, atBots = 0, atMs = 0;
    std::string figure;     // take_p99
    double value = 0;       // in the figure's unit
    std::string unit;       // as shown after the value: " ms", "%", " bots" or ""
    std::string threshold;  // as written: take_p99<=100ms

    // "held 1,850 bots in the world; at 1,900 (312 s) take_p99 reached 142 ms (threshold take_p99<=100ms)"
    std::string text() const;
};

struct ShapeFigures {
    std::vector<StageFigures> stages;
    std::vector<EventFigures> events;
    std::optional<BreakingPoint> breakingPoint;

    bool empty() const { return stages.empty() && events.empty() && !breakingPoint; }
    // Another shard's: stages and events side by side, counts added, times the larger.
    void merge(const ShapeFigures& other);
    // The lines the summary shows, each ending in a newline; empty without a shape.
    std::string summaryLines() const;
};

// 1850 -> "1,850"
std::string groupedNumber(uint64_t n);

}  // namespace kel
