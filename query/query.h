#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "protocol/messages/query_datagrams.h"

namespace kel {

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
