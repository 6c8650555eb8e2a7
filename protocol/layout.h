#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

// Lists whose count comes first: a list's count and its entries: at most as many as the count can say.
template <class Count, class Entry, class WriteEntry>
void writeList(Writer& out, const std::vector<Entry>& entries, WriteEntry writeEntry) {
    const size_t n = std::min<size_t>(entries.size(), Count(~Count{0}));
    if constexpr (sizeof(Count) == 1) {
        out.writeU8(static_cast<uint8_t>(n));
    } else {
        out.writeU16(static_cast<uint16_t>(n));
    }
    for (size_t i = 0; i < n; ++i) writeEntry(entries[i]);
}

// Reads up to `count` entries and stops after the first one that ran short.
template <class Entry, class ReadEntry>
void readList(MessageReader& in, uint32_t count, std::vector<Entry>& entries, ReadEntry readEntry) {
    entries.clear();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        Entry e;
        readEntry(e);
        entries.push_back(std::move(e));
    }
}

}  // namespace kel
