#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

// The kinds of malformed message a chaos bot sends (chaos/faults.h), each
// with its figure name (`chaosSent.truncated`, `chaos_truncated`).
enum class Fault : uint8_t {
    UnknownType,     // a type byte outside the catalogue, random bytes after it
    ServerType,      // a type of the server's own messages, built from its layout
    Truncated,       // a message of the catalogue cut short
    CountPastBytes,  // a count or length that announces more than the bytes sent
    CountPastMax,    // a count or length past the maximum of its field
    Boundary,        // a number at a boundary: 0, -1, the maximum; NaN or an infinity
    OversizedText,   // a text far longer than its field takes
    OutOfOrder,      // a whole message at a moment it makes no sense, with random values
    WrongChannel,    // a whole message on another channel than its own
    Unreliable,      // a whole message unreliable where the catalogue says reliable
};
inline constexpr size_t kFaultKinds = 10;
inline constexpr std::array<const char*, kFaultKinds> kFaultNames = {
    "unknown_type", "server_type",   "truncated",    "count_past_bytes", "count_past_max",
    "boundary",     "oversized_text", "out_of_order", "wrong_channel",    "unreliable"};

// A figure kept for each kind of fault, indexed by it.
template <typename T>
using PerFault = std::array<T, kFaultKinds>;

constexpr size_t indexOf(Fault f) { return static_cast<size_t>(f); }

}  // namespace kel
