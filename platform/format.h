#pragma once
#include <string>

namespace kel {

// printf into a string of exactly the length the text needs.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kel
