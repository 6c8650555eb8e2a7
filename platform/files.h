#pragma once
#include <cstdint>
#include <string>

namespace kel {

// The whole content of a regular file as raw bytes, read at the moment of use.
// Anything else counts as empty: a path that is not a regular file (a pipe
// would hold up every bot, a device may have no end), a pseudo-file whose size
// is not what it holds (/proc, /sys), a file larger than maxSize, one that
// cannot be opened or read through, or one too large for memory. Never a part
// of the file.
std::string readRegularFile(const std::string& path, uintmax_t maxSize = UINTMAX_MAX);

// The same, saying why when there is no content: the system's words for a
// file that cannot be opened or read, "not a regular file", "not a file of a
// fixed size", or "larger than N MiB" (maxSize). False then, and `content` empty.
bool readRegularFile(const std::string& path, uintmax_t maxSize, std::string& content, std::string& why);

}  // namespace kel
