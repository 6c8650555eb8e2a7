#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "protocol/layout.h"

namespace kel {

// One message on its way out, sized before it is written, so that whoever
// sends it makes room of that size once (an ENet packet) and has the message
// written straight into it.
class OutgoingMessage {
public:
    uint8_t type() const { return type_; }
    size_t size() const { return size_; }
    // Writes the whole message into room of size() bytes; false when it did
    // not fill the room exactly.
    virtual bool writeInto(std::span<uint8_t> room) const = 0;

protected:
    OutgoingMessage(uint8_t type, size_t size) : type_(type), size_(size) {}
    ~OutgoingMessage() = default;

private:
    uint8_t type_;
    size_t size_;
};

// A layout's message, measured here and written by its serialize().
template <class M>
class LayoutMessage final : public OutgoingMessage {
public:
    explicit LayoutMessage(const M& message) : OutgoingMessage(M::kType, measure(message)), message_(message) {}
    bool writeInto(std::span<uint8_t> room) const override { return kel::writeInto(room, message_); }

private:
    const M& message_;
};

// Bytes built beforehand (a recorded or bent message), type byte first.
class BytesMessage final : public OutgoingMessage {
public:
    explicit BytesMessage(std::span<const uint8_t> bytes)
        : OutgoingMessage(bytes.empty() ? 0 : bytes[0], bytes.size()), bytes_(bytes) {}
    bool writeInto(std::span<uint8_t> room) const override {
        if (room.size() != bytes_.size()) return false;
        if (!bytes_.empty()) std::memcpy(room.data(), bytes_.data(), bytes_.size());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace kel
