#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace kel {
namespace {

std::string* g_capture = nullptr;

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Linux has no console process list; the closest equivalent of "this program
// owns its console alone" is a process that leads its own session on a terminal,
// as when a terminal window starts it directly rather than from a shell.
bool ownsConsoleAlone() { return isatty(STDIN_FILENO) == 1 && getsid(0) == getpid(); }

}  // namespace

void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (g_capture) {
        va_list copy;
        va_copy(copy, args);
        const int n = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            const size_t old = g_capture->size();
            g_capture->resize(old + static_cast<size_t>(n) + 1);
            vsnprintf(g_capture->data() + old, static_cast<size_t>(n) + 1, format, args);
            g_capture->resize(old + static_cast<size_t>(n));
        }
    } else {
        vprintf(format, args);
    }
    va_end(args);
}

void setLogCaptureForTesting(std::string* capture) { g_capture = capture; }

void makeStdoutUnbuffered() { setvbuf(stdout, nullptr, _IONBF, 0); }

void closingPause(bool interrupted) {
    if (interrupted || !stdoutIsTerminal() || !ownsConsoleAlone()) return;
    printf("Press Enter to close...");
    fflush(stdout);
    (void)getchar();
}

}  // namespace kel
