#pragma once
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "stats/report_options.h"
#include "stats/summary.h"
#include "stats/thresholds.h"
#include "stats/timeline.h"

namespace kel {

// The figures file (--summary-json), the report (--report) and the Markdown
// summary (--markdown) of a run, replaced whole every time
// (platform/replaced_file.h); the thresholds as JUnit XML (--junit) once, at
// the end, when they are judged. While the run goes
// on they are written on a thread of their own: rendering the report of an
// hour-long run takes tens of milliseconds, and a disk may be slow, but the
// loop only copies the figures and goes on. Only the latest figures handed
// over are written; older ones not yet taken are dropped. A file that cannot
// be written is said once on standard error.
class ReportFiles {
public:
    // baseline: the run that the Markdown compares with, if any; it must
    // outlive this and not change.
    ReportFiles(const ReportOptions& options, std::string title, const std::optional<RunSummary>& baseline);
    ~ReportFiles();
    ReportFiles(const ReportFiles&) = delete;
    ReportFiles& operator=(const ReportFiles&) = delete;

    // Whether the files can be written, without touching them; false with
    // an error line.
    bool check(std::string& error) const;
    // Hands over the figures so far, which are cut short; returns at once.
    void post(const RunSummary& summary, const Timeline& timeline);
    // Lets the thread finish what it writes, then writes the final files and
    // waits until they are on the disk. False when a file could not be
    // written at some point of the run.
    bool finish(const RunSummary& summary, const Timeline& timeline, const std::vector<ThresholdResult>& results);

private:
    struct Output {
        const char* option;
        const std::string& path;
        bool failed = false;  // said once, on the first failure
    };
    struct Snapshot {
        RunSummary summary;
        Timeline timeline;
    };
    void writeLatest();
    void writeAll(const RunSummary& summary, const Timeline& timeline, const std::vector<ThresholdResult>* results,
                  bool durable);
    void write(Output& out, const std::string& content, bool durable);
    void stop();

    Output json_, report_, markdown_, junit_;
    const std::vector<Threshold>& thresholds_;
    std::string title_;
    const std::optional<RunSummary>& baseline_;
    std::string baselineName_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Snapshot> latest_;  // handed over and not yet taken
    bool stopping_ = false;
};

// For what writes its files once, at the end (a merge, a comparison): the
// first of the (option, path) pairs with a path that cannot be written, as
// an error line; empty when all can.
std::string unwritableFile(const std::vector<std::pair<const char*, std::string>>& files);
// Tells on standard error where the HTML report is, once it is whole.
void sayReportWritten(const std::string& path);
// Writes a file whole and durably; false after an error line on standard error.
bool writeFinalFile(const char* option, const std::string& path, const std::string& content);

}  // namespace kel
