#pragma once
#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace kel::testserver {

// Answers server-list queries that arrive on the server's ENet socket, as raw
// datagrams seen through the host's intercept callback.
class QueryResponder {
public:
    struct Config {
        // Ask for a token round trip before giving out the information, so that
        // the answer only goes to a sender that can receive at its address.
        bool challengeFirst = true;
    };

    explicit QueryResponder(Config config);

    // Answers one datagram if it is a 32-byte "KELQ" request; false (not
    // consumed) otherwise.
    bool handle(ENetSocket socket, const ENetAddress& from, const uint8_t* data, size_t length,
                const std::string& infoJson);

private:
    using SenderKey = std::pair<uint32_t, uint16_t>;

    void sendChallenge(ENetSocket socket, const ENetAddress& to, const SenderKey& sender);
    void sendInfo(ENetSocket socket, const ENetAddress& to, uint32_t token, const std::string& infoJson);

    Config config_;
    std::mt19937 random_;
    std::map<SenderKey, uint32_t> tokens_;
};

}  // namespace kel::testserver
