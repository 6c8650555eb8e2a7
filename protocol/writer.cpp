#include "protocol/writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kel {

Writer::Writer(uint8_t type) {
    bytes_.reserve(128);
    bytes_.push_back(type);
}

void Writer::writeU8(uint8_t v) { bytes_.push_back(v); }

void Writer::writeU16(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void Writer::writeU32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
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

void Writer::writeRaw(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + length);
}

}  // namespace kel
