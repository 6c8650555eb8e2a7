#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Splits a line into words as a POSIX shell does, without expansions, so that
// options written in a plan read as they would on the command line: blanks
// (space, tab, newline) separate words; '...' keeps everything as it is;
// "..." keeps everything but \" \\ \$ \` (a backslash before another character
// stays); elsewhere a backslash keeps the next character; a backslash before a
// newline joins the lines. nullopt, with the reason, for an unclosed quote or
// a backslash at the end.
std::optional<std::vector<std::string>> splitShellWords(std::string_view text, std::string& why);

}  // namespace kel
