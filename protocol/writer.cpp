#include "protocol/writer.h"

#include <cstring>

namespace kel {

Writer::Writer(uint8_t type) {
    inline_[0] = type;
    size_ = 1;
}

void Writer::append(const void* data, size_t length) {
    if (length == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    if (heap_.empty() && size_ + length <= kInline) {
        std::memcpy(inline_.data() + size_, p, length);
        size_ += length;
        return;
    }
    if (heap_.empty()) {
        heap_.reserve(std::max(2 * kInline, 2 * (size_ + length)));
        heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
    }
    heap_.insert(heap_.end(), p, p + length);
    size_ = heap_.size();
}

}  // namespace kel
