#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/writer.h"
#include "tests/fixtures.h"

namespace kel::test {

// A message written field by field as the wire has it, independent of the
// layout structs, so that a layout with fields in the wrong order is caught.
class Packet {
public:
    explicit Packet(uint8_t type) : w_(type) {}
    Packet& u8(uint8_t v) { w_.writeU8(v); return *this; }
    Packet& u16(uint16_t v) { w_.writeU16(v); return *this; }
    Packet& u32(uint32_t v) { w_.writeU32(v); return *this; }
    Packet& f32(float v) { w_.writeF32(v); return *this; }
    Packet& vec(float x, float y, float z) { w_.writeVec3(x, y, z); return *this; }
    // string16 with the full length, past any cap of the layout.
    Packet& str(const std::string& s) { w_.writeString(s, 65535); return *this; }
    operator std::vector<uint8_t>() const { return bytesOf(w_); }

private:
    Writer w_;
};

}  // namespace kel::test
