#include "protocol/reader.h"

#include <bit>
#include <cstring>

namespace kel {

// Claims `width` bytes at the cursor; copyOut then copies and advances.
bool MessageReader::take(size_t width) {
    if (!ok_) return false;
    if (remaining() < width) {
        ok_ = false;
        return false;
    }
    return true;
}

void MessageReader::copyOut(uint8_t* out, size_t width) {
    std::memcpy(out, data_ + cursor_, width);
    cursor_ += width;
}

uint8_t MessageReader::readU8() {
    uint8_t b[1] = {0};
    if (take(1)) copyOut(b, 1);
    return b[0];
}

uint16_t MessageReader::readU16() {
    uint8_t b[2] = {0, 0};
    if (take(2)) copyOut(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t MessageReader::readU32() {
    uint8_t b[4] = {0, 0, 0, 0};
    if (take(4)) copyOut(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

float MessageReader::readF32() { return std::bit_cast<float>(readU32()); }

Vec3 MessageReader::readVec3() {
    Vec3 v;
    v.x = readF32();
    v.y = readF32();
    v.z = readF32();
    return v;
}

std::string MessageReader::readCounted(size_t countWidth, size_t max) {
    if (!ok_ || remaining() < countWidth) {
        ok_ = false;
        return {};
    }
    const size_t count = countWidth == 2 ? readU16() : readU32();
    if (count > max || count > remaining()) {
        ok_ = false;
        return {};
    }
    std::string out(reinterpret_cast<const char*>(data_ + cursor_), count);
    cursor_ += count;
    return out;
}

std::string MessageReader::readString(size_t max) { return readCounted(2, max); }

std::string MessageReader::readBlob(size_t max) { return readCounted(4, max); }

}  // namespace kel
