#pragma once
#include <cstdint>
#include <span>

#include "protocol/reader.h"
#include "protocol/writer.h"

namespace kel {

// Every message layout is a struct with its type byte as kType and a pair of
// overloads, write(Writer&, const M&) and read(MessageReader&, M&), for the
// fields after the type byte. The bot, the stand-in server and the tests all
// build and read messages through these pairs, so each layout stands once.

template <class M>
Writer encode(const M& message) {
    Writer w(M::kType);
    write(w, message);
    return w;
}

// Reads the fields of an M from a reader placed after the type byte.
template <class M>
M readMessage(MessageReader& in) {
    M message{};
    read(in, message);
    return message;
}

// Reads a whole packet (type byte first) of type M; ok tells whether every
// field could be read. A packet of another type reads as a default M.
template <class M>
M decode(std::span<const uint8_t> packet, bool* ok = nullptr) {
    M message{};
    if (packet.empty() || packet[0] != M::kType) {
        if (ok) *ok = false;
        return message;
    }
    MessageReader in(packet.data() + 1, packet.size() - 1);
    read(in, message);
    if (ok) *ok = in.ok();
    return message;
}

}  // namespace kel
