#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kel {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

// A bounds-checked cursor over one received message (the bytes after the type).
// The first read that cannot be satisfied turns ok false; from then on every
// read returns zero or empty. Nothing here throws or reads out of bounds.
class MessageReader {
public:
    MessageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    int32_t readI32() { return static_cast<int32_t>(readU32()); }
    float readF32();
    Vec3 readVec3();
    std::string readString(size_t max);
    std::string readBlob(size_t max);

    // A fixed run of n bytes: n zero bytes when fewer remain.
    template <size_t N>
    std::array<uint8_t, N> readRaw() {
        std::array<uint8_t, N> out{};
        if (take(N)) copyOut(out.data(), N);
        return out;
    }

    size_t remaining() const { return size_ - cursor_; }
    bool ok() const { return ok_; }
    // For a layout that reads a field it does not accept: ok turns false.
    void fail() { ok_ = false; }

private:
    bool take(size_t width);
    void copyOut(uint8_t* out, size_t width);
    std::string readCounted(size_t countWidth, size_t max);

    const uint8_t* data_;
    size_t size_;
    size_t cursor_ = 0;
    bool ok_ = true;
};

}  // namespace kel
