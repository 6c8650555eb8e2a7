#include "platform/files.h"

#include <cstdio>
#include <filesystem>
#include <new>

namespace kel {

std::string readRegularFile(const std::string& path, uintmax_t maxSize) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return {};
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maxSize) return {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string content;
    bool whole = false;
    try {
        content.resize(static_cast<size_t>(size));
        whole = std::fread(content.data(), 1, content.size(), file) == content.size();
    } catch (const std::bad_alloc&) {
    }
    std::fclose(file);
    return whole ? content : std::string();
}

}  // namespace kel
