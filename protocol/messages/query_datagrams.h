#pragma once
#include <cstddef>
#include <cstdint>

namespace kel {

// Server-list query datagrams, sent to the game port outside any ENet connection.
inline constexpr char kQueryRequestMagic[4] = {'K', 'E', 'L', 'Q'};
inline constexpr char kQueryChallengeMagic[4] = {'K', 'E', 'L', 'C'};
inline constexpr char kQueryInfoMagic[4] = {'K', 'E', 'L', 'R'};
inline constexpr size_t kQueryRequestSize = 32;
inline constexpr uint8_t kQueryRequestByte = 1;
// Magic and token (or four unread bytes) lead every answer.
inline constexpr size_t kQueryAnswerHeaderSize = 8;

}  // namespace kel
