/*
 * Writes up to four output files of a run from one set of figures. During the run, post leaves a
 * snapshot in a one-place slot, and a background thread takes it, renders it and replaces the
 * files. At the end, finish stops that thread and writes the final files itself, so no two threads
 * ever write the files at once. The mutex guards only the slot and the stop flag; the failure
 * marks need no lock, because finish reads them after the join. The free functions at the end
 * serve callers that write once, without a thread.
 */
#include "stats/report_files.h"

#include <cstdio>

#include "platform/replaced_file.h"
#include "platform/terminal_text.h"
#include "stats/html_report.h"
#include "stats/junit.h"
#include "stats/markdown_report.h"
#include "stats/summary_json.h"

namespace kel {

// The outputs keep references to the path strings in options, and thresholds_ and baseline_ are
// references too, so options must outlive this object. The baseline may still be empty here, as
// long as it is filled before the first post.
ReportFiles::ReportFiles(const ReportOptions& options, std::string title, const std::optional<RunSummary>& baseline)
    : json_{"--summary-json", options.summaryJsonPath},
      report_{"--report", options.reportPath},
      markdown_{"--markdown", options.markdownPath},
      junit_{"--junit", options.junitPath},
      thresholds_(options.thresholds),
      title_(std::move(title)),
      baseline_(baseline),
      baselineName_(options.baselinePath) {}

ReportFiles::~ReportFiles() { stop(); }

// An empty path means that the option was not given. The check stops at the first path that fails,
// so error names one file even when several cannot be written.
bool ReportFiles::check(std::string& error) const {
    for (const Output* out : {&json_, &report_, &markdown_, &junit_}) {
        if (out->path.empty()) continue;
        const std::string why = whyNotReplaceable(out->path);
        if (!why.empty()) {
            error = std::string("kel_bot: ") + out->option + " cannot write " + out->path + " (" + why + ")";
            return false;
        }
    }
    return true;
}

// JUnit is missing from the test because writeAll writes it only with final results: a run with
// --junit alone never starts the thread. The timeline is copied only for the HTML report, its one
// reader.
void ReportFiles::post(const RunSummary& summary, const Timeline& timeline) {
    if (json_.path.empty() && report_.path.empty() && markdown_.path.empty()) return;
    // Copied before the lock is taken: the thread never waits for the loop.
    Snapshot snapshot{summary, report_.path.empty() ? Timeline{} : timeline};
    {
        const std::lock_guard lock(mutex_);
        latest_ = std::move(snapshot);
    }
    // The thread starts with the first post, so a run that ends earlier has none. A notification
    // sent before the thread waits is not lost, since the wait checks latest_ under the lock
    // first.
    if (!thread_.joinable()) thread_ = std::thread([this] { writeLatest(); });
    wake_.notify_one();
}

void ReportFiles::writeLatest() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return latest_ || stopping_; });
        // Stopping is looked at before the slot, so a snapshot still waiting when stop is called
        // is dropped unwritten.
        if (stopping_) return;  // the final files follow
        const Snapshot snapshot = std::move(*latest_);
        latest_.reset();
        // Rendering and disk writes run unlocked; otherwise post would block the loop for as long
        // as they take.
        lock.unlock();
        writeAll(snapshot.summary, snapshot.timeline, nullptr, false);
        lock.lock();
    }
}

bool ReportFiles::finish(const RunSummary& summary, const Timeline& timeline,
                         const std::vector<ThresholdResult>& results) {
    // Must come first: after the join this thread alone touches the files, and a slower interim
    // write cannot replace a final one.
    stop();
    writeAll(summary, timeline, &results, true);
    if (!report_.path.empty() && !report_.failed) sayReportWritten(report_.path);
    return !json_.failed && !report_.failed && !markdown_.failed && !junit_.failed;
}

// May run twice, from finish and again from the destructor: after the first join the thread is no
// longer joinable and the second call does nothing more.
void ReportFiles::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

// A null results means that the run is still going on. Interim writes pass durable as false and
// the final ones true.
void ReportFiles::writeAll(const RunSummary& summary, const Timeline& timeline,
                           const std::vector<ThresholdResult>* results, bool durable) {
    if (!json_.path.empty()) write(json_, toJson(summary), durable);
    if (!report_.path.empty()) {
        // While the run goes on the page shows the verdicts of its figures so far.
        const std::vector<ThresholdResult> soFar =
            results ? std::vector<ThresholdResult>{} : judgeThresholds(thresholds_, summary, baseline_ ? &*baseline_ : nullptr);
        write(report_, htmlReport(title_, summary, timeline, results ? *results : soFar), durable);
    }
    if (!markdown_.path.empty()) {
        // While the run goes on its thresholds are not judged yet.
        const std::vector<ThresholdResult> none;
        std::optional<Comparison> comparison;
        if (baseline_) comparison = compareRuns(*baseline_, summary, baselineName_, "this run");
        write(markdown_, markdownReport(title_, summary, results ? *results : none, comparison ? &*comparison : nullptr),
              durable);
    }
    if (!junit_.path.empty() && results) {
        // The duration goes in as seconds: 12500 ms becomes 12.5.
        write(junit_, junitXml(*results, static_cast<double>(summary.durationMs) / 1000.0), durable);
    }
}

// The replacement is tried every time, even after a failure, so a later write can still succeed.
// The failed mark stays set all the same, which keeps the message to one line and makes finish
// return false.
void ReportFiles::write(Output& out, const std::string& content, bool durable) {
    const std::string why = replaceFile(out.path, content, durable);
    if (why.empty() || out.failed) return;
    out.failed = true;
    std::fprintf(stderr, "kel_bot: %s cannot write %s (%s)\n", out.option, out.path.c_str(), why.c_str());
}

void sayReportWritten(const std::string& path) {
    std::string shown;
    appendPrintable(shown, path);
    std::fprintf(stderr, "kel_bot: report written to %s\n", shown.c_str());
}

// Gives back the whole error line for the first bad path, in the same wording as
// ReportFiles::check.
std::string unwritableFile(const std::vector<std::pair<const char*, std::string>>& files) {
    for (const auto& [option, path] : files) {
        if (path.empty()) continue;
        const std::string why = whyNotReplaceable(path);
        if (!why.empty()) return std::string("kel_bot: ") + option + " cannot write " + path + " (" + why + ")";
    }
    return "";
}

bool writeFinalFile(const char* option, const std::string& path, const std::string& content) {
    const std::string why = replaceFile(path, content, true);
    if (why.empty()) return true;
    std::fprintf(stderr, "kel_bot: %s cannot write %s (%s)\n", option, path.c_str(), why.c_str());
    return false;
}

}  // namespace kel
