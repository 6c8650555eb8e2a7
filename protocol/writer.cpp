#include "protocol/writer.h"

#include <algorithm>
#include <bit>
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

void Writer::writeU8(uint8_t v) { append(&v, 1); }

void Writer::writeU16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    append(b, 2);
}

void Writer::writeU32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    append(b, 4);
}

void Writer::writeF32(float v) { writeU32(std::bit_cast<uint32_t>(v)); }

void Writer::writeVec3(float x, float y, float z) {
    writeF32(x);
    writeF32(y);
    writeF32(z);
}

void Writer::writeString(std::string_view text, size_t cap) {
    const size_t n = std::min({text.size(), cap, size_t{0xFFFF}});
    writeU16(static_cast<uint16_t>(n));
    writeRaw(text.data(), n);
}

void Writer::writeBlob(const void* data, size_t length) {
    writeU32(static_cast<uint32_t>(length));
    writeRaw(data, length);
}

void Writer::writeRaw(const void* data, size_t length) { append(data, length); }

}  // namespace kel
