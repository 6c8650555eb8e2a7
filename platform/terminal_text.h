#pragma once
#include <string>
#include <string_view>

namespace kel {

// Text as it may reach a terminal: control bytes (0x01-0x1F, 0x7F), the C1
// controls U+0080-U+009F and bytes that are not valid UTF-8 are shown as \xNN,
// so that no received text can move the cursor, retitle the window, answer
// for the user or start a forged line. Other valid UTF-8 stays as it is.
// With keepLayout, newline and tab stay too (a JSON text laid out over lines).
void appendPrintable(std::string& out, std::string_view text, bool keepLayout = false);

// The same as a copy, for a line made elsewhere (an error that quotes a file
// or an argument): whatever it holds, it prints as one line. Text already
// made printable stays as it is.
std::string printable(std::string_view text);

}  // namespace kel
