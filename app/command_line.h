#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "fleet/settings.h"

namespace kel {

struct ParseResult {
    enum class Kind { Run, Help, Version, Error };
    Kind kind = Kind::Run;
    Settings settings;
    // For Kind::Error: one line naming the option and the value, without newline.
    std::string error;
    // For Kind::Run: one line for each argument that was skipped (without newline).
    std::vector<std::string> warnings;
};

// Reads the whole command line (argv[0] is the program name).
ParseResult parseCommandLine(int argc, const char* const* argv);

// The game client's 16-line help text, with the default port in both places,
// then the options it leaves out, by group, one line each.
void printHelp(FILE* out);
void printVersion(FILE* out);

// Every option the command line knows, in the order of its table.
std::vector<std::string> optionNames();

}  // namespace kel
