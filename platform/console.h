#pragma once
#include <string>

namespace kel {

// Every log line of the program goes through logLine, printf-style, to standard
// output; a test can capture the lines instead.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLogCaptureForTesting(std::string* capture);

// Standard output is written out at once, also when it is redirected.
void makeStdoutUnbuffered();

bool stdoutIsTerminal();

// Linux has no console process list; the closest equivalent of "this program
// owns its console alone" is a process that leads its own session on a terminal,
// as when a terminal window starts it directly rather than from a shell.
bool ownsConsoleAlone();

// "Press Enter to close..." when the run ended by itself and nobody else shares
// the console; never after an interrupt or with redirected output.
void closingPause(bool interrupted);

}  // namespace kel
