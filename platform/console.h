#pragma once

namespace kel {

// Anything printed with stdio is written out at once, also when it is redirected.
void makeStdoutUnbuffered();

// "Press Enter to close..." when the run ended by itself and nobody else shares
// the console; never after an interrupt or with redirected output.
void closingPause(bool interrupted);

// Whether standard input is a terminal: someone there can press Ctrl+C.
bool stdinIsTerminal();

}  // namespace kel
