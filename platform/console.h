#pragma once
#include <string>

namespace kel {

// Every log line of the program goes through logLine, printf-style, to standard
// output; a test can capture the lines instead.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLogCaptureForTesting(std::string* capture);

// Standard output is written out at once, also when it is redirected.
void makeStdoutUnbuffered();

// "Press Enter to close..." when the run ended by itself and nobody else shares
// the console; never after an interrupt or with redirected output.
void closingPause(bool interrupted);

}  // namespace kel
