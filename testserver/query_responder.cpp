/*
 * Recognises a query datagram by its size, magic and request byte, then answers it in one or two
 * rounds. With challengeFirst on, a request whose token is not the one kept for its address and
 * port gets a new token back, and the sender has to ask again with that token to receive the JSON.
 * Both answers start with the same header.
 */
#include "testserver/query_responder.h"

#include <cstring>
#include <vector>

#include "protocol/messages/query_datagrams.h"
#include "protocol/reader.h"
#include "testserver/limits.h"

namespace kel::testserver {
namespace {

void sendDatagram(ENetSocket socket, const ENetAddress& to, const std::vector<uint8_t>& bytes) {
    ENetBuffer buffer{};
    // ENetBuffer takes a non-const pointer, though sending only reads the bytes.
    buffer.data = const_cast<uint8_t*>(bytes.data());
    buffer.dataLength = bytes.size();
    enet_socket_send(socket, &to, &buffer, 1);
}

std::vector<uint8_t> answerHeader(const char (&magic)[4], uint32_t token) {
    std::vector<uint8_t> bytes(kQueryAnswerHeaderSize);
    std::memcpy(bytes.data(), magic, 4);
    // Lowest byte first: token 0x11223344 fills bytes 4 to 7 with 44 33 22 11.
    for (size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(token >> (8 * i));
    return bytes;
}

}  // namespace

QueryResponder::QueryResponder(Config config) : config_(config), random_(std::random_device{}()) {}

bool QueryResponder::handle(ENetSocket socket, const ENetAddress& from, const uint8_t* data, size_t length,
                            const std::string& infoJson) {
    // The length is tested first, so that memcmp and the reads below stay inside the datagram.
    if (length != kQueryRequestSize || std::memcmp(data, kQueryRequestMagic, 4) != 0) return false;
    MessageReader reader(data + 4, length - 4);
    if (reader.readU8() != kQueryRequestByte) return false;
    const uint32_t token = reader.readU32();

    if (!config_.challengeFirst) {
        sendInfo(socket, from, token, infoJson);
        return true;
    }
    const SenderKey sender{from.host, from.port};
    const auto known = tokens_.find(sender);
    // A match leaves the token in place, so the sender can repeat its query without a new
    // challenge.
    if (token != 0 && known != tokens_.end() && known->second == token) {
        sendInfo(socket, from, token, infoJson);
    } else {
        sendChallenge(socket, from, sender);
    }
    return true;
}

void QueryResponder::sendChallenge(ENetSocket socket, const ENetAddress& to, const SenderKey& sender) {
    uint32_t token = 0;
    while (token == 0) token = static_cast<uint32_t>(random_());  // 0 means "no token yet"
    // Anyone can send requests from made-up addresses: forgetting all outstanding
    // tokens now and then keeps that from growing the table without end.
    if (tokens_.size() >= limits::kQueryTokens && !tokens_.contains(sender)) tokens_.clear();
    // Replaces the sender's earlier token, which gets another challenge if it still arrives.
    tokens_[sender] = token;
    sendDatagram(socket, to, answerHeader(kQueryChallengeMagic, token));
}

void QueryResponder::sendInfo(ENetSocket socket, const ENetAddress& to, uint32_t token, const std::string& infoJson) {
    std::vector<uint8_t> bytes = answerHeader(kQueryInfoMagic, token);
    bytes.insert(bytes.end(), infoJson.begin(), infoJson.end());
    sendDatagram(socket, to, bytes);
}

}  // namespace kel::testserver
