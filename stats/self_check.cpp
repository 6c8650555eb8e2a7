#include "stats/self_check.h"

#include <algorithm>
#include <cmath>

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

CpuLoad cpuLoad(const CpuSample& start, const CpuSample& end, uint64_t wallMs, uint64_t ticksPerSecond) {
    const auto since = [](uint64_t now, uint64_t then) { return now > then ? now - then : 0; };
    const double busy = static_cast<double>(since(end.cpus.busy, start.cpus.busy));
    const double idle = static_cast<double>(since(end.cpus.idle, start.cpus.idle));
    const double steal = static_cast<double>(since(end.cpus.steal, start.cpus.steal));
    const double ownNs = static_cast<double>(since(end.ownNs, start.ownNs));
    const double ownTicks = ownNs * static_cast<double>(ticksPerSecond) / 1e9;
    const double total = busy + idle + steal;
    CpuLoad load;
    load.ownCores = wallMs > 0 ? ownNs / (static_cast<double>(wallMs) * 1e6) : 0;
    if (total > 0) {
        load.others = std::max(0.0, busy - ownTicks) / total;
        load.steal = steal / total;
        load.idle = idle / total;
    }
    return load;
}

Cause causeOf(const CpuLoad& load) {
    if (load.ownCores >= kOwnLoadCores) return Cause::OwnLoad;
    if (load.steal >= kStealShare) return Cause::Steal;
    if (load.idle < kBusyIdleShare) return Cause::OtherProcesses;
    if (load.passWorkMaxMs > kMaxLatenessP99Ms) return Cause::OwnLoad;
    return Cause::Waiting;
}

std::string scheduleMissedLine(const std::string& why, const std::optional<CpuLoad>& load) {
    const std::string start =
        "kel_bot could not keep its own schedule (" + why + "): this run measured kel_bot as much as the server; ";
    const std::string shard = "spread the bots over more processes or machines with --shard K/N";
    if (!load) return start + shard;
    const auto percent = [](double share) { return std::lround(share * 100); };
    switch (causeOf(*load)) {
        case Cause::OwnLoad:
            return start + format("the cause was kel_bot's own load (it used %ld%% of a core, its longest pass worked "
                                  "%llu ms): ",
                                  percent(load->ownCores), static_cast<unsigned long long>(load->passWorkMaxMs)) +
                   shard;
        case Cause::Steal:
            return start + format("the cause was the hypervisor's steal (it took %ld%% of the CPUs kel_bot may run on, "
                                  "kel_bot used %ld%% of a core): run it where the host is not overcommitted",
                                  percent(load->steal), percent(load->ownCores));
        case Cause::OtherProcesses:
            return start + format("the cause was other processes on the machine (they took %ld%% of the CPUs kel_bot "
                                  "may run on, kel_bot used %ld%% of a core): run it on a quieter machine or CPUs of "
                                  "its own, not with more shards",
                                  percent(load->others), percent(load->ownCores));
        case Cause::Waiting:
            break;
    }
    return start + format("neither kel_bot (%ld%% of a core) nor other processes (%ld%% of the CPUs it may run on) "
                          "kept the CPUs busy: kel_bot waited, on its standard output (try --quiet) or a disk",
                          percent(load->ownCores), percent(load->others));
}

std::string scheduleMissedLineOf(const std::string& figuresFile, const std::string& why,
                                 const std::optional<CpuLoad>& load) {
    std::string line;
    if (!figuresFile.empty()) {
        appendPrintable(line, figuresFile);
        line += ": ";
    }
    return line + scheduleMissedLine(why, load);
}

}  // namespace kel
