#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace kel {
namespace {

std::string sizeText(uintmax_t bytes) {
    constexpr uintmax_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

bool readAll(int fd, std::string& content) {
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // shorter than it was a moment ago
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool readRegularFile(const std::string& path, uintmax_t maxSize, std::string& content, std::string& why) {
    content.clear();
    const auto fail = [&](std::string reason) {
        content.clear();
        why = std::move(reason);
        return false;
    };
    // Looked at before it is opened, since opening some devices does something;
    // and again once open, since the path may have changed in between. Opened
    // without waiting, which a pipe with no writer would do.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    bool read = false;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<uintmax_t>(st.st_size) > maxSize) {
        why = "larger than " + sizeText(maxSize);
    } else {
        try {
            content.resize(static_cast<size_t>(st.st_size));
            read = readAll(fd, content);
            if (!read) why = std::strerror(errno);
        } catch (const std::bad_alloc&) {
            why = std::strerror(ENOMEM);
        }
    }
    close(fd);
    return read || fail(why);
}

std::string readRegularFile(const std::string& path, uintmax_t maxSize) {
    std::string content, why;
    readRegularFile(path, maxSize, content, why);
    return content;
}

}  // namespace kel
