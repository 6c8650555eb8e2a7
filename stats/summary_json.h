#pragma once
#include <optional>
#include <string>

#include "stats/summary.h"

namespace kel {

// A run's figures as versioned JSON, with every histogram's raw buckets, so
// that the files of several processes merge exactly (kel_bot --merge).
std::string toJson(const RunSummary& summary);
// Reads what toJson wrote; an error names what is wrong.
std::optional<RunSummary> fromJson(const std::string& text, std::string& error);

}  // namespace kel
