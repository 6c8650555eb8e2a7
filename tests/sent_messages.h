#pragma once
#include <cstdint>
#include <span>

namespace kel::test {

// Whether a packet the bot sent is one of its message types and reads back
// whole, to its last byte, with that type's own layout.
bool readsBackWhole(std::span<const uint8_t> packet);

}  // namespace kel::test
