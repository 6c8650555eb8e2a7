#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kel {

// The longest text a string16 can carry whole.
inline constexpr size_t kLongTextMax = 65535;

// Builds one message: the type byte, then the fields, little-endian, no gaps.
// The first 128 bytes live in the Writer itself, so the frequent small
// messages cost no allocation; a longer one moves to the heap and grows there.
class Writer {
public:
    explicit Writer(uint8_t type);

    void writeU8(uint8_t v);
    void writeU16(uint16_t v);
    void writeU32(uint32_t v);
    void writeF32(float v);
    void writeVec3(float x, float y, float z);
    // string16: the count is min(size, cap), then that many bytes; the cut is a
    // byte count and may split a multi-byte character.
    void writeString(std::string_view text, size_t cap);
    // blob32: the full length, then all the bytes.
    void writeBlob(const void* data, size_t length);
    void writeRaw(const void* data, size_t length);

    uint8_t type() const { return data()[0]; }
    std::span<const uint8_t> bytes() const { return {data(), size_}; }

private:
    static constexpr size_t kInline = 128;
    const uint8_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    void append(const void* data, size_t length);

    std::array<uint8_t, kInline> inline_;
    std::vector<uint8_t> heap_;  // holds the whole message once it outgrows inline_
    size_t size_ = 0;
};

}  // namespace kel
