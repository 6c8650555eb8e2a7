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

constexpr const char* kNotFixed = "not a file of a fixed size";

// Reads the file's size in bytes, then finds its end just there. A pseudo-file
// (/proc, /sys) has a size that is not what it holds, and some cannot be read
// where they say they begin (/proc/self/mem); a file that is written meanwhile
// is not whole either. False with the reason in `why`.
bool readAll(int fd, std::string& content, std::string& why) {
    const auto next = [fd](char* into, size_t size) {
        ssize_t n;
        do n = read(fd, into, size);
        while (n < 0 && errno == EINTR);
        return n;
    };
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = next(content.data() + done, content.size() - done);
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            why = kNotFixed;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    char beyond;
    if (next(&beyond, 1) != 0) {
        why = kNotFixed;
        return false;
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
            read = readAll(fd, content, why);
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
