#pragma once
#include <cstdarg>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Where log lines go. Every line of the program's log is formatted by line(),
// printf-style, made printable and handed to write() whole. The fleet writes to
// standard output; tests capture.
//
// The formats are the program's own and end in their one newline; everything
// else in a line came from an argument, often from the server. So every byte
// before that newline that a terminal would act on is shown escaped
// (platform/terminal_text.h): a line stays one line, whatever a server sends.
//
// A quiet log (--quiet) drops the bots' lines, line(), before it formats
// them; the program's own, programLine() (the banner, "kel_bot finished"),
// it keeps. A caller that builds a text only for its line asks quiet() first.
class LogSink {
public:
    virtual ~LogSink() = default;
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void programLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // A text laid out over several lines (the query's JSON): newlines and tabs
    // stay, other control bytes are escaped; a newline follows.
    void block(std::string_view text);
    // Keeps the last n lines as written, for the live dashboard; 0 (as at
    // the start) keeps none and costs nothing.
    void keepLast(size_t n) { keep_ = n; }
    // The lines kept, oldest first.
    std::vector<std::string> kept() const { return {kept_.begin(), kept_.end()}; }

protected:
    virtual void write(std::string_view text) = 0;

private:
    void emit(const std::string& text);
    size_t keep_ = 0;
    std::deque<std::string> kept_;
    void formatted(const char* format, va_list args);
    bool quiet_ = false;
};

// Collects lines and writes them to a file descriptor with one write per
// flush(), so that a pass of the bot loop costs one system call however many
// lines it logged. Beyond kFlushAt bytes it writes at once: a pass of many
// bots that each log a server's longest texts would otherwise hold them all.
class FdLog final : public LogSink {
public:
    static constexpr size_t kFlushAt = 64 * 1024;
    explicit FdLog(int fd) : fd_(fd) {}
    ~FdLog() override { flush(); }
    void flush();

protected:
    void write(std::string_view text) override {
        pending_.append(text);
        if (pending_.size() >= kFlushAt) flush();
    }

private:
    int fd_;
    std::string pending_;
};

// Keeps every line in memory (tests, benchmarks).
class StringLog final : public LogSink {
public:
    std::string text;

protected:
    void write(std::string_view t) override { text.append(t); }
};

}  // namespace kel
