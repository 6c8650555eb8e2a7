#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace kel {

// The longest text a string16 can carry whole.
inline constexpr size_t kLongTextMax = 65535;

// The fields' encodings, little-endian and with no gaps, over an output that
// only appends: Out::append(data, length). One set of encodings serves the
// Writer that grows, the fixed room a measured message is written into, and
// the count that measures it.
template <class Out>
class ByteOut {
public:
    void writeU8(uint8_t v) { self().append(&v, 1); }
    void writeU16(uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        self().append(b, 2);
    }
    void writeU32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        self().append(b, 4);
    }
    void writeF32(float v) { writeU32(std::bit_cast<uint32_t>(v)); }
    void writeVec3(float x, float y, float z) {
        writeF32(x);
        writeF32(y);
        writeF32(z);
    }
    // string16: the count is min(size, cap), then that many bytes; the cut is a
    // byte count and may split a multi-byte character.
    void writeString(std::string_view text, size_t cap) {
        const size_t n = std::min({text.size(), cap, size_t{0xFFFF}});
        writeU16(static_cast<uint16_t>(n));
        writeRaw(text.data(), n);
    }
    // blob32: the full length, then all the bytes.
    void writeBlob(const void* data, size_t length) {
        writeU32(static_cast<uint32_t>(length));
        writeRaw(data, length);
    }
    void writeRaw(const void* data, size_t length) { self().append(data, length); }

private:
    Out& self() { return static_cast<Out&>(*this); }
};

// Builds one message: the type byte, then the fields.
// The first 128 bytes live in the Writer itself, so the frequent small
// messages cost no allocation; a longer one moves to the heap and grows there.
class Writer : public ByteOut<Writer> {
public:
    explicit Writer(uint8_t type);

    uint8_t type() const { return data()[0]; }
    std::span<const uint8_t> bytes() const { return {data(), size_}; }

private:
    friend class ByteOut<Writer>;
    static constexpr size_t kInline = 128;
    const uint8_t* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
    void append(const void* data, size_t length);

    std::array<uint8_t, kInline> inline_;
    std::vector<uint8_t> heap_;  // holds the whole message once it outgrows inline_
    size_t size_ = 0;
};

// Writes a message into room sized for it beforehand (an ENet packet's data).
// A write that would pass the end is dropped and spoils the whole.
class RoomWriter : public ByteOut<RoomWriter> {
public:
    explicit RoomWriter(std::span<uint8_t> room) : room_(room) {}
    // Every write fitted and the room is full.
    bool filled() const { return fits_ && used_ == room_.size(); }

private:
    friend class ByteOut<RoomWriter>;
    void append(const void* data, size_t length) {
        if (length == 0) return;
        if (!fits_ || length > room_.size() - used_) {
            fits_ = false;
            return;
        }
        std::memcpy(room_.data() + used_, data, length);
        used_ += length;
    }

    std::span<uint8_t> room_;
    size_t used_ = 0;
    bool fits_ = true;
};

// Counts the bytes the writes would take, and writes none.
class ByteCount : public ByteOut<ByteCount> {
public:
    explicit ByteCount(size_t start) : size_(start) {}
    size_t size() const { return size_; }

private:
    friend class ByteOut<ByteCount>;
    void append(const void*, size_t length) { size_ += length; }

    size_t size_;
};

}  // namespace kel
