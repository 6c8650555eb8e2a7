#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "protocol/streams.h"

namespace kel {

// Every message layout is a struct with its type byte as kType and one
//     void serialize(auto& s, Is<M> auto& m)
// that names the fields after the type byte, in wire order, as operations of
// the stream s (protocol/streams.h). The same function writes the message
// (m const) and reads it, so each layout stands once; the bot, the stand-in
// server and the tests all build and read messages through it.
template <class T, class M>
concept Is = std::derived_from<std::remove_const_t<T>, M>;

template <class M>
Writer encode(const M& message) {
    Writer w(M::kType);
    WriteStream out(w);
    serialize(out, message);
    return w;
}

// The bytes encode() would write, the type byte included, counted without
// writing them.
template <class M>
size_t measure(const M& message) {
    ByteCount count(1);
    MeasureStream out(count);
    serialize(out, message);
    return count.size();
}

// Writes the message, type byte first, into room of measure(message) bytes;
// false when it did not fill the room exactly.
template <class M>
bool writeInto(std::span<uint8_t> room, const M& message) {
    RoomWriter w(room);
    w.writeU8(M::kType);
    RoomWriteStream out(w);
    serialize(out, message);
    return w.filled();
}

// Reads the fields of an M from a reader placed after the type byte.
template <class M>
M readMessage(MessageReader& in) {
    M message{};
    ReadStream stream(in);
    serialize(stream, message);
    stream.finish();
    return message;
}

// Reads a whole packet (type byte first) of type M; ok tells whether every
// field could be read. A packet of another type reads as a default M.
template <class M>
M decode(std::span<const uint8_t> packet, bool* ok = nullptr) {
    if (packet.empty() || packet[0] != M::kType) {
        if (ok) *ok = false;
        return M{};
    }
    MessageReader in(packet.data() + 1, packet.size() - 1);
    M message = readMessage<M>(in);
    if (ok) *ok = in.ok();
    return message;
}

}  // namespace kel
