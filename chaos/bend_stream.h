#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "chaos/random.h"
#include "protocol/streams.h"

namespace kel {

// A field of a layout as chaos sees it: what it can bend there.
struct FieldInfo {
    enum class Kind : uint8_t { Integer, Float, Constant, Text, Blob, List };
    Kind kind = Kind::Integer;
    bool roomAboveMax = false;  // a text, blob or list whose count can say more than its maximum
};

// How the one bent field is bent.
enum class Bend : uint8_t { None, Boundary, PastBytes, PastMax, Oversized };

// A stream for a layout's serialize() (protocol/layout.h) that writes the
// message field by field and can bend one field on the way: so every layout
// of the catalogue yields its malformed forms, and a new message gets them
// without a line of its own. It notes the fields it walks, so that a first
// walk finds the fields and a second, from the same random state, bends one.
class BendStream {
public:
    // randomValues: numbers, texts, list entries and optional groups are
    // drawn at random instead of the message's own. `target` is the index of
    // the field to bend among those walked.
    BendStream(Writer& out, ChaosRandom& random, bool randomValues, size_t target = SIZE_MAX, Bend bend = Bend::None)
        : out_(out), random_(random), randomValues_(randomValues), target_(target), bend_(bend) {}

    const std::vector<FieldInfo>& fields() const { return fields_; }

    void u8(uint8_t v) { integer(v); }
    void u16(uint16_t v) { integer(v); }
    void u32(uint32_t v) { integer(v); }
    void i32(int32_t v) { integer(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) { integer(v); }
    void f32(float v);
    void vec3(const Vec3& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void string16(std::string_view text, size_t max);
    void blob32(std::string_view data, size_t max);
    template <size_t N>
    void raw(const std::array<uint8_t, N>& bytes) {
        for (uint8_t b : bytes) out_.writeU8(randomValues_ ? random_.byte() : b);
    }
    template <class... T>
    void constant(T... values) {
        (constantField(values), ...);
    }
    template <class Count, class Entry, class Fields>
    void list(const Count& /*announced*/, const std::vector<Entry>& entries, Fields fields, ListRule rule = {}) {
        constexpr uint64_t kCountMax = std::numeric_limits<Count>::max();
        const bool bent = take({FieldInfo::Kind::List, rule.max < kCountMax});
        uint64_t count = randomValues_ ? random_.below(4) : std::min<uint64_t>(entries.size(), kCountMax);
        uint64_t written = count;
        if (bent && bend_ == Bend::PastBytes) {
            count = random_.oneIn(2) ? kCountMax : count + 1 + random_.below(1000);
            count = std::min(count, kCountMax);
            written = random_.below(std::min<uint64_t>(count, 2));  // fewer entries than it announces
        } else if (bent && (bend_ == Bend::PastMax || bend_ == Bend::Oversized)) {
            count = std::min<uint64_t>(uint64_t{rule.max} + 1 + random_.below(4), kCountMax);
            written = std::min<uint64_t>(count, kEntriesMax);
        }
        put<Count>(count);
        for (uint64_t i = 0; i < written; ++i) {
            if (!randomValues_ && i < entries.size()) {
                fields(entries[i]);
            } else {
                Entry e{};
                fields(e);
            }
        }
    }
    template <class T, class Fields>
    void trailing(const std::optional<T>& group, size_t /*minBytes*/, Fields fields, bool needed = false) {
        optional(group, fields, needed);
    }
    template <class T, class Fields>
    void flagged(bool /*flagSet*/, const std::optional<T>& field, Fields fields) {
        optional(field, fields, false);
    }
    void end() {}

private:
    // The most list entries a bent count is followed by.
    static constexpr uint64_t kEntriesMax = 256;

    // Notes a field; true when it is the one to bend.
    bool take(FieldInfo info) {
        fields_.push_back(info);
        return fields_.size() - 1 == target_ && bend_ != Bend::None;
    }
    template <class T>
    void put(uint64_t v) {
        for (size_t i = 0; i < sizeof(T); ++i) out_.writeU8(static_cast<uint8_t>(v >> (8 * i)));
    }
    template <class T>
    T boundary() {
        constexpr T kValues[] = {T{0}, T{1}, std::numeric_limits<T>::max(), static_cast<T>(std::numeric_limits<T>::max() >> 1),
                                 static_cast<T>((std::numeric_limits<T>::max() >> 1) + 1)};
        return kValues[random_.below(std::size(kValues))];
    }
    template <class T>
    void integer(T v) {
        const bool bent = take({FieldInfo::Kind::Integer});
        if (bent) {
            v = boundary<T>();
        } else if (randomValues_) {
            v = random_.oneIn(2) ? static_cast<T>(random_.below(8)) : static_cast<T>(random_.next());
        }
        put<T>(v);
    }
    float boundaryFloat();
    template <class T>
    void constantField(T v) {
        if (take({FieldInfo::Kind::Constant})) {
            if constexpr (std::is_same_v<T, float>) {
                out_.writeF32(boundaryFloat());
            } else {
                put<T>(boundary<T>());
            }
            return;
        }
        if constexpr (std::is_same_v<T, float>) {
            out_.writeF32(v);
        } else {
            put<T>(v);
        }
    }
    template <class T, class Fields>
    void optional(const std::optional<T>& given, Fields fields, bool needed) {
        if (randomValues_ ? random_.oneIn(2) : !(given || needed)) return;
        const T value = given && !randomValues_ ? *given : T{};
        fields(value);
    }
    std::string text(size_t length, bool hostile);

    Writer& out_;
    ChaosRandom& random_;
    bool randomValues_;
    size_t target_;
    Bend bend_;
    std::vector<FieldInfo> fields_;
};

// Walks one layout through a BendStream: one entry of the catalogue's table
// of layouts (chaos/chaos_layouts.cpp).
struct ChaosLayout {
    uint8_t type = 0;
    void (*walk)(BendStream&) = nullptr;
};
template <class M>
void walkLayout(BendStream& s) {
    const M message{};
    serialize(s, message);
}

}  // namespace kel
