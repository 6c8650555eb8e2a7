#pragma once
#include <string>

namespace kel {

// Files that are replaced whole: the content goes to a temporary file beside
// the target, which is then renamed over it. Whenever the process dies, the
// path holds its previous content or the new one, never a part of either.
// A symbolic link at the path is followed: the file it names is replaced and
// the link stays.

// Whether `path` can be replaced later, found out without touching it: a
// temporary file can be made beside it, and the path, if it exists, is a
// regular file that may be written. Empty when it can; otherwise the reason
// ("No such file or directory", "not a regular file", ...).
std::string whyNotReplaceable(const std::string& path);

// Replaces the content of `path`. `durable` also waits until the content and
// the new name are on the disk (fsync), which a process that dies does not
// need but a machine that stops does. Empty when done; otherwise the reason.
std::string replaceFile(const std::string& path, const std::string& content, bool durable);

}  // namespace kel
