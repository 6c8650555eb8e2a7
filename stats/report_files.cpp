#include "stats/report_files.h"

#include <cstdio>

#include "platform/replaced_file.h"
#include "stats/html_report.h"
#include "stats/summary_json.h"

namespace kel {

ReportFiles::ReportFiles(const ReportOptions& options, std::string title)
    : json_{"--summary-json", options.summaryJsonPath},
      report_{"--report", options.reportPath},
      title_(std::move(title)) {}

ReportFiles::~ReportFiles() { stop(); }

bool ReportFiles::check(std::string& error) const {
    for (const Output* out : {&json_, &report_}) {
        if (out->path.empty()) continue;
        const std::string why = whyNotReplaceable(out->path);
        if (!why.empty()) {
            error = std::string("kel_bot: ") + out->option + " cannot write " + out->path + " (" + why + ")";
            return false;
        }
    }
    return true;
}

void ReportFiles::post(const RunSummary& summary, const Timeline& timeline) {
    if (json_.path.empty() && report_.path.empty()) return;
    // Copied before the lock is taken: the thread never waits for the loop.
    Snapshot snapshot{summary, report_.path.empty() ? Timeline{} : timeline};
    {
        const std::lock_guard lock(mutex_);
        latest_ = std::move(snapshot);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { writeLatest(); });
    wake_.notify_one();
}

void ReportFiles::writeLatest() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return latest_ || stopping_; });
        if (stopping_) return;  // the final files follow
        const Snapshot snapshot = std::move(*latest_);
        latest_.reset();
        lock.unlock();
        writeBoth(snapshot.summary, snapshot.timeline, false);
        lock.lock();
    }
}

bool ReportFiles::finish(const RunSummary& summary, const Timeline& timeline) {
    stop();
    writeBoth(summary, timeline, true);
    return !json_.failed && !report_.failed;
}

void ReportFiles::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void ReportFiles::writeBoth(const RunSummary& summary, const Timeline& timeline, bool durable) {
    if (!json_.path.empty()) write(json_, toJson(summary), durable);
    if (!report_.path.empty()) write(report_, htmlReport(title_, summary, timeline), durable);
}

void ReportFiles::write(Output& out, const std::string& content, bool durable) {
    const std::string why = replaceFile(out.path, content, durable);
    if (why.empty() || out.failed) return;
    out.failed = true;
    std::fprintf(stderr, "kel_bot: %s cannot write %s (%s)\n", out.option, out.path.c_str(), why.c_str());
}

}  // namespace kel
