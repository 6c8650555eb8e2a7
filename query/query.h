#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace kel {

// Server-list query datagrams, sent to the game port outside any ENet connection.
inline constexpr char kQueryRequestMagic[4] = {'K', 'E', 'L', 'Q'};
inline constexpr char kQueryChallengeMagic[4] = {'K', 'E', 'L', 'C'};
inline constexpr char kQueryInfoMagic[4] = {'K', 'E', 'L', 'R'};
inline constexpr size_t kQueryRequestSize = 32;
inline constexpr uint8_t kQueryRequestByte = 1;
// Magic and token (or four unread bytes) lead every answer.
inline constexpr size_t kQueryAnswerHeaderSize = 8;

// What one datagram from the server says: a token challenge, the information
// text (up to its first zero byte; a view into the datagram), or nothing
// the query looks at (too short, another magic).
struct QueryAnswer {
    enum class Kind { Ignored, Challenge, Info };
    Kind kind = Kind::Ignored;
    uint32_t token = 0;
    std::string_view info;
};
QueryAnswer readQueryAnswer(const uint8_t* data, size_t length);

// Asks the server at host:port for its server-list information and prints the
// ping and the information text. Returns the exit code: 0 when the information
// arrived, 1 otherwise. ENet must already be initialised.
int runQuery(LogSink& log, const std::string& host, uint16_t port);

}  // namespace kel
