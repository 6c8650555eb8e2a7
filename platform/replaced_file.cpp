#include "platform/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kel {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, through a symbolic link at its end.
std::string followed(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    return error ? path : target.string();
}

// Named after the process, so that two runs writing to one folder never share one.
std::string temporaryBeside(const std::string& path) { return path + "." + std::to_string(getpid()) + ".tmp"; }

int createTemporary(const std::string& temp) {
    unlink(temp.c_str());  // left by a process of the same number that was killed while writing
    return open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool writeAll(int fd, const std::string& content) {
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Puts the new name on the disk. Some file systems cannot sync a folder; the
// content is in place by then either way.
void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string whyNotReplaceable(const std::string& given) {
    const std::string path = followed(given);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        if (access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    // Making the temporary file is the one sure test of the folder (a read-only
    // file system, a name too long for the suffix, a full quota).
    const std::string temp = temporaryBeside(path);
    const int fd = createTemporary(temp);
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return "";
}

std::string replaceFile(const std::string& given, const std::string& content, bool durable) {
    const std::string path = followed(given);
    const std::string temp = temporaryBeside(path);
    const int fd = createTemporary(temp);
    if (fd < 0) return std::strerror(errno);
    bool done = writeAll(fd, content) && (!durable || fsync(fd) == 0);
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temp.c_str(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        unlink(temp.c_str());
        return std::strerror(error);
    }
    if (durable) syncFolder(folderOf(path));
    return "";
}

}  // namespace kel
