#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace kel {
namespace {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// Linux has no console process list; the closest equivalent of "this program
// owns its console alone" is a process that leads its own session on a terminal,
// as when a terminal window starts it directly rather than from a shell.
bool ownsConsoleAlone() { return isatty(STDIN_FILENO) == 1 && getsid(0) == getpid(); }

}  // namespace

void makeStdoutUnbuffered() { setvbuf(stdout, nullptr, _IONBF, 0); }

void closingPause(bool interrupted) {
    if (interrupted || !stdoutIsTerminal() || !ownsConsoleAlone()) return;
    printf("Press Enter to close...");
    fflush(stdout);
    (void)getchar();
}

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

}  // namespace kel
