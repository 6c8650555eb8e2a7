#include "chaos/bend_stream.h"

#include <limits>
#include <string>

namespace kel {

float BendStream::boundaryFloat() {
    constexpr float kValues[] = {std::numeric_limits<float>::quiet_NaN(),  std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),  std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),     std::numeric_limits<float>::denorm_min(),
                                 -0.0f,                                    -1.0f};
    return kValues[random_.below(std::size(kValues))];
}

void BendStream::f32(float v) {
    if (take({FieldInfo::Kind::Float})) {
        v = boundaryFloat();
    } else if (randomValues_) {
        v = static_cast<float>(static_cast<int32_t>(random_.below(20001)) - 10000);
    }
    out_.writeF32(v);
}

// Hostile text holds what a server must never pass on unescaped: controls,
// terminal escapes, line ends, bytes that are no UTF-8, a NUL.
std::string BendStream::text(size_t length, bool hostile) {
    static constexpr std::string_view kHostile[] = {"\x1b[2J", "\n", "\r", std::string_view("\0", 1), "\xff\xfe",
                                                   "\xc3", "%s%n", "\x7f", "../"};
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        if (hostile && random_.oneIn(8)) {
            out += kHostile[random_.below(std::size(kHostile))];
        } else {
            out += static_cast<char>('a' + random_.below(26));
        }
    }
    out.resize(length);
    return out;
}

void BendStream::string16(std::string_view given, size_t max) {
    const bool roomAboveMax = max < 0xFFFF;
    const bool bent = take({FieldInfo::Kind::Text, roomAboveMax});
    std::string value;
    if (randomValues_) {
        // One draw after the other: the order of a call's arguments is the
        // compiler's choice, and a seed must give the same bytes in every build.
        const size_t length = random_.below(std::min<size_t>(max, 32) + 1);
        value = text(length, random_.oneIn(4));
    } else {
        value = std::string(given.substr(0, std::min(given.size(), max)));
    }
    size_t count = value.size();
    if (bent && bend_ == Bend::PastBytes) {
        count = random_.oneIn(2) ? 0xFFFF : std::min<size_t>(value.size() + 1 + random_.below(64), 0xFFFF);
        value.resize(random_.below(std::min<size_t>(count, 16)));
    } else if (bent && bend_ == Bend::PastMax) {
        count = std::min<size_t>(max + 1 + random_.below(16), 0xFFFF);
        value = text(count, true);
    } else if (bent && bend_ == Bend::Oversized) {
        // A text with no maximum of its own is oversized for what it names (a
        // player's name, a password): kilobytes, now and then the most it can hold.
        const size_t over = roomAboveMax ? max + 1 + random_.below(256) : 1024 + random_.below(4096);
        count = random_.oneIn(64) ? 0xFFFF : std::min<size_t>(over, 0xFFFF);
        value = text(count, true);
    }
    out_.writeU16(static_cast<uint16_t>(count));
    out_.writeRaw(value.data(), value.size());
}

void BendStream::blob32(std::string_view given, size_t max) {
    // Past its maximum a blob is followed by its bytes only up to this many:
    // past that it announces more than it brings, as a fault past the bytes.
    constexpr size_t kBytesMax = 16 * 1024;
    const bool bent = take({FieldInfo::Kind::Blob, max < UINT32_MAX});
    std::string value = randomValues_ ? text(random_.below(64), false) : std::string(given);
    uint64_t length = value.size();
    if (bent && bend_ == Bend::PastBytes) {
        constexpr uint64_t kLengths[] = {UINT32_MAX, 0x80000000u, 0x7FFFFFFFu};
        length = random_.oneIn(2) ? kLengths[random_.below(3)] : value.size() + 1 + random_.below(100000);
        value.resize(random_.below(std::min<uint64_t>(length, 16)));
    } else if (bent) {
        length = std::min<uint64_t>(uint64_t{max} + 1 + random_.below(16), UINT32_MAX);
        value = text(std::min<uint64_t>(length, kBytesMax), false);
    }
    out_.writeU32(static_cast<uint32_t>(length));
    out_.writeRaw(value.data(), value.size());
}

}  // namespace kel
