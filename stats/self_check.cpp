#include "stats/self_check.h"

#include "core/schedule.h"
#include "platform/format.h"
#include "platform/terminal_text.h"

namespace kel {

std::string scheduleMissed(const Figures& f, uint64_t durationMs) {
    const uint64_t lateness = f.latenessMs.percentile(0.99);
    if (f.latenessMs.count() >= kMinStates && lateness > kMaxLatenessP99Ms) {
        return format("PlayerState lateness p99 %llu ms, over %llu ms", static_cast<unsigned long long>(lateness),
                      static_cast<unsigned long long>(kMaxLatenessP99Ms));
    }
    const uint64_t passP90 = f.passUs.percentile(0.90);
    if (f.passUs.count() >= kMinPasses && passP90 > kMaxPassWorkP90Ms * 1000) {
        return format("more than 10%% of the loop's passes worked over %llu ms (p90 %.1f ms)",
                      static_cast<unsigned long long>(kMaxPassWorkP90Ms), static_cast<double>(passP90) / 1000.0);
    }
    // Figures of an earlier version counted no passes at all.
    const uint64_t passes = f.passUs.count();
    if (durationMs / kPassPeriodMs >= kMinPasses && passes > 0 && passes < durationMs / kMaxMeanPassGapMs) {
        return format("the loop made %llu passes in %.1f s, fewer than one every %llu ms",
                      static_cast<unsigned long long>(passes), static_cast<double>(durationMs) / 1000.0,
                      static_cast<unsigned long long>(kMaxMeanPassGapMs));
    }
    return "";
}

std::string scheduleMissedLine(const std::string& why) {
    return "kel_bot could not keep its own schedule (" + why +
           "): this run measured kel_bot as much as the server; spread the bots over more processes or machines "
           "with --shard K/N";
}

std::string scheduleMissedLine(const std::string& figuresFile, const std::string& why) {
    std::string line;
    if (!figuresFile.empty()) {
        appendPrintable(line, figuresFile);
        line += ": ";
    }
    return line + scheduleMissedLine(why);
}

}  // namespace kel
