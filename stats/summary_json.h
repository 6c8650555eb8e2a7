#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "stats/summary.h"

namespace kel {

// The largest figures file --merge, --compare and --baseline read, as
// docs/figures.md says. The largest a run can write without networks, with
// every bucket of every histogram and every message type and rejection code
// counted up to 2^64, takes under 256 KiB a histogram (about 5 MB for all of
// them); each network adds its own.
inline constexpr uintmax_t kMaxFiguresFileBytes = 64 * 1024 * 1024;

// A run's figures as versioned JSON, with every histogram's raw buckets, so
// that the files of several processes merge exactly (kel_bot --merge).
std::string toJson(const RunSummary& summary);
// Reads what toJson wrote, keeping no more than the figures (a text of
// another shape ends the reading); an error names what is wrong and where.
std::optional<RunSummary> fromJson(const std::string& text, std::string& error);
// Reads a figures file: a regular file of at most kMaxFiguresFileBytes that
// fromJson takes.
std::optional<RunSummary> readFiguresFile(const std::string& path, std::string& error);

}  // namespace kel
