#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kel {

// Where log lines go. Every line of the program's log is formatted by line(),
// printf-style, and handed to write() whole. The fleet writes to standard
// output; tests capture.
class LogSink {
public:
    virtual ~LogSink() = default;
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    virtual void write(std::string_view text) = 0;
};

// Collects lines and writes them to a file descriptor with one write per
// flush(), so that a pass of the bot loop costs one system call however many
// lines it logged.
class FdLog final : public LogSink {
public:
    explicit FdLog(int fd) : fd_(fd) {}
    ~FdLog() override { flush(); }
    void flush();

protected:
    void write(std::string_view text) override { pending_.append(text); }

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
