#pragma once
#include <cstdio>
#include <string>
#include <string_view>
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

// Whether the option shapes one bot (writes into its BotSettings) rather than the run.
bool shapesOneBot(std::string_view option);

// Applies options that shape one bot, written as on the command line (one
// word each), to `bot` with the command line's own readers. False with the
// reason (without the program's name) at a bad value, an unknown word, an
// option of the run as a whole, or --name; `bot` is then unchanged.
bool applyBotOptions(const std::vector<std::string>& words, BotSettings& bot, std::string& why);

}  // namespace kel
