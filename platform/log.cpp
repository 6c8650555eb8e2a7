#include "platform/log.h"

#include "platform/terminal_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace kel {

namespace {

void writePrintable(std::string_view formatted, bool keepLayout, std::string& out) {
    const bool newline = !formatted.empty() && formatted.back() == '\n';
    if (newline) formatted.remove_suffix(1);
    out.reserve(formatted.size() + 1);
    appendPrintable(out, formatted, keepLayout);
    if (newline) out += '\n';
}

}  // namespace

void LogSink::line(const char* format, ...) {
    if (quiet_) return;
    va_list args;
    va_start(args, format);
    formatted(format, args);
    va_end(args);
}

void LogSink::programLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatted(format, args);
    va_end(args);
}

void LogSink::formatted(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        writePrintable(std::string_view(small, static_cast<size_t>(n)), false, out);
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, copy);
        va_end(copy);
        big.resize(static_cast<size_t>(n));
        writePrintable(big, false, out);
    }
    emit(out);
}

void LogSink::block(std::string_view text) {
    std::string out;
    appendPrintable(out, text, true);
    out += '\n';
    emit(out);
}

void LogSink::emit(const std::string& text) {
    write(text);
    if (keep_ == 0) return;
    if (kept_.size() == keep_) kept_.pop_front();
    kept_.push_back(!text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
}

void FdLog::flush() {
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // a closed or full output loses the rest rather than stopping the bots
        }
    }
    pending_.clear();
}

}  // namespace kel
