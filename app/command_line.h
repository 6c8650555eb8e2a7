#pragma once
#include <cstdio>
#include <string>

#include "app/settings.h"

namespace kel {

struct ParseResult {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Run;
    Settings settings;
    // For Kind::Error: one line naming the option and the value, without newline.
    std::string error;
};

// Reads the whole command line (argv[0] is the program name).
ParseResult parseCommandLine(int argc, const char* const* argv);

// The 16-line help text, with the default port in both places.
void printHelp(FILE* out);

// "kel_bot 0.1.87-alpha: 3 bot(s) -> 127.0.0.1:28970, 60 s (--help = options)\n"
std::string bannerText(const Settings& settings);

}  // namespace kel
