#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/reader.h"
#include "protocol/writer.h"

// The streams a layout's serialize() runs over. Each operation is one kind of
// field with its limits, so one serialize() both writes a message and reads
// it, and one that measures it, and any other stream (one that walks the
// fields) can be added here without touching a layout.
namespace kel {

// How a counted list reads when the message ends before its count of entries.
enum class ShortList : uint8_t {
    KeepCutEntry,  // stops after the entry that ran short, kept as far as it was read
    PadToCount,    // keeps `count` entries, those past the cut zero and empty
    WholeEntries,  // keeps the entries read whole, and fails the read
};

struct ListRule {
    uint32_t max = UINT32_MAX;  // a larger count fails the read before any entry
    ShortList cut = ShortList::KeepCutEntry;
};

// Writes the fields, little-endian, with no gaps, to any ByteOut: a Writer,
// the room of a measured message, or a count of the bytes (MeasureStream).
template <class Out>
class BasicWriteStream {
public:
    explicit BasicWriteStream(Out& out) : out_(out) {}

    void u8(uint8_t v) { out_.writeU8(v); }
    void u16(uint16_t v) { out_.writeU16(v); }
    void u32(uint32_t v) { out_.writeU32(v); }
    void i32(int32_t v) { out_.writeU32(static_cast<uint32_t>(v)); }
    // Two uint32 halves, the low half first.
    void u64(uint64_t v) {
        out_.writeU32(static_cast<uint32_t>(v));
        out_.writeU32(static_cast<uint32_t>(v >> 32));
    }
    void f32(float v) { out_.writeF32(v); }
    void vec3(const Vec3& v) { out_.writeVec3(v.x, v.y, v.z); }
    // Cut to max bytes.
    void string16(std::string_view text, size_t max) { out_.writeString(text, max); }
    // Written whole: max bounds only what a reader takes.
    void blob32(std::string_view data, size_t /*max*/) { out_.writeBlob(data.data(), data.size()); }
    template <size_t N>
    void raw(const std::array<uint8_t, N>& bytes) {
        out_.writeRaw(bytes.data(), N);
    }
    // Fields whose values the layout fixes.
    template <class... T>
    void constant(T... values) {
        (put(values), ...);
    }
    // The count is the number of entries, as far as the count's type can say it.
    template <class Count, class Entry, class Fields>
    void list(const Count& /*announced*/, const std::vector<Entry>& entries, Fields fields, ListRule = {}) {
        const size_t n = std::min<size_t>(entries.size(), std::numeric_limits<Count>::max());
        put(static_cast<Count>(n));
        for (size_t i = 0; i < n; ++i) fields(entries[i]);
    }
    // A group at the end of the message: written when it is given, or as zeros
    // when `needed` (a later group follows it).
    template <class T, class Fields>
    void trailing(const std::optional<T>& group, size_t /*minBytes*/, Fields fields, bool needed = false) {
        if (group) {
            fields(*group);
        } else if (needed) {
            const T zeros{};
            fields(zeros);
        }
    }
    // A field that a flag announces: written when it is given, whatever the flag says.
    template <class T, class Fields>
    void flagged(bool /*flagSet*/, const std::optional<T>& field, Fields fields) {
        if (field) fields(*field);
    }
    void end() {}

private:
    void put(uint8_t v) { out_.writeU8(v); }
    void put(uint16_t v) { out_.writeU16(v); }
    void put(uint32_t v) { out_.writeU32(v); }
    void put(float v) { out_.writeF32(v); }

    Out& out_;
};

using WriteStream = BasicWriteStream<Writer>;
using RoomWriteStream = BasicWriteStream<RoomWriter>;
// Takes the same path through the fields as the writing stream, so that a
// message's size is known before it is written.
using MeasureStream = BasicWriteStream<ByteCount>;

// Reads the fields by the reader's rules: the first read that falls short
// turns ok false, and every later field reads as zero or empty.
class ReadStream {
public:
    explicit ReadStream(MessageReader& in) : in_(in) {}

    void u8(uint8_t& v) { v = in_.readU8(); }
    void u16(uint16_t& v) { v = in_.readU16(); }
    void u32(uint32_t& v) { v = in_.readU32(); }
    void i32(int32_t& v) { v = in_.readI32(); }
    void u64(uint64_t& v) {
        const uint64_t low = in_.readU32();
        const uint64_t high = in_.readU32();
        v = (high << 32) | low;
    }
    void f32(float& v) { v = in_.readF32(); }
    void vec3(Vec3& v) { v = in_.readVec3(); }
    // A count over max fails the read.
    void string16(std::string& text, size_t max) { text = in_.readString(max); }
    void blob32(std::string& data, size_t max) { data = in_.readBlob(max); }
    template <size_t N>
    void raw(std::array<uint8_t, N>& bytes) {
        bytes = in_.readRaw<N>();
    }
    // Each is read and compared; one that differs fails the read at finish(),
    // so that the fields after it still read as they stand.
    template <class... T>
    void constant(T... expected) {
        ((constantsHold_ = take<T>() == expected && constantsHold_), ...);
    }
    // The count is kept as announced.
    template <class Count, class Entry, class Fields>
    void list(Count& count, std::vector<Entry>& entries, Fields fields, ListRule rule = {}) {
        count = take<Count>();
        entries.clear();
        if (count > rule.max) {
            in_.fail();
            return;
        }
        switch (rule.cut) {
            case ShortList::KeepCutEntry:
                for (uint32_t i = 0; i < count && in_.ok(); ++i) {
                    Entry e{};
                    fields(e);
                    entries.push_back(std::move(e));
                }
                break;
            case ShortList::PadToCount:
                entries.resize(count);
                for (Entry& e : entries) fields(e);
                break;
            case ShortList::WholeEntries:
                for (uint32_t i = 0; i < count; ++i) {
                    Entry e{};
                    fields(e);
                    if (!in_.ok()) break;
                    entries.push_back(std::move(e));
                }
                if (entries.size() < count) in_.fail();
                break;
        }
    }
    // Read when at least minBytes are left, whether or not an earlier field
    // failed; a group after a failed field is there and reads as zeros.
    template <class T, class Fields>
    void trailing(std::optional<T>& group, size_t minBytes, Fields fields, bool /*needed*/ = false) {
        if (in_.remaining() < minBytes) return;
        // Not group.emplace(): clang takes a nested struct with member
        // initialisers (Welcome's groups) for one that cannot be built empty.
        T value{};
        fields(value);
        group = std::move(value);
    }
    template <class T, class Fields>
    void flagged(bool flagSet, std::optional<T>& field, Fields fields) {
        if (!flagSet) return;
        T value{};
        fields(value);
        field = std::move(value);
    }
    // The message ends here: bytes left over fail the read.
    void end() {
        if (in_.remaining() != 0) in_.fail();
    }
    // After the last field.
    void finish() {
        if (!constantsHold_) in_.fail();
    }

private:
    template <class T>
    T take() {
        if constexpr (std::is_same_v<T, uint8_t>) {
            return in_.readU8();
        } else if constexpr (std::is_same_v<T, uint16_t>) {
            return in_.readU16();
        } else if constexpr (std::is_same_v<T, uint32_t>) {
            return in_.readU32();
        } else {
            static_assert(std::is_same_v<T, float>);
            return in_.readF32();
        }
    }

    MessageReader& in_;
    bool constantsHold_ = true;
};

}  // namespace kel
