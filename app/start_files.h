#pragma once
#include <string>

#include "fleet/settings.h"

namespace kel {

// Reads the files the bots send (--coop-saved, --load-save) for the command
// line and each persona, once before any bot runs: the bots send what these
// held at start. False with one line (no newline) naming the option and the
// file when one cannot be read.
bool readStartFiles(Settings& settings, std::string& error);

}  // namespace kel
