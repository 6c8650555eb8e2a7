#include "query/query.h"

#include <enet/enet.h>

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "protocol/reader.h"

namespace kel {
namespace {

constexpr int kMaxRequests = 2;
constexpr uint64_t kAnswerWaitMs = 2000;
constexpr size_t kReceiveBufferSize = 16384;
constexpr uint32_t kIdlePollMs = 5;

std::array<uint8_t, kQueryRequestSize> buildRequest(uint32_t token) {
    std::array<uint8_t, kQueryRequestSize> request{};
    std::memcpy(request.data(), kQueryRequestMagic, sizeof kQueryRequestMagic);
    request[4] = kQueryRequestByte;
    for (size_t i = 0; i < 4; ++i) request[5 + i] = static_cast<uint8_t>(token >> (8 * i));
    return request;
}

bool hasMagic(const uint8_t* data, const char (&magic)[4]) { return std::memcmp(data, magic, 4) == 0; }

}  // namespace

QueryAnswer readQueryAnswer(const uint8_t* data, size_t length) {
    QueryAnswer answer;
    if (length < kQueryAnswerHeaderSize) return answer;
    if (hasMagic(data, kQueryChallengeMagic)) {
        answer.kind = QueryAnswer::Kind::Challenge;
        answer.token = MessageReader(data + 4, length - 4).readU32();
    } else if (hasMagic(data, kQueryInfoMagic)) {
        answer.kind = QueryAnswer::Kind::Info;
        // The information text ends at its first zero byte, as a C string would.
        const std::string_view info(reinterpret_cast<const char*>(data + kQueryAnswerHeaderSize),
                                    length - kQueryAnswerHeaderSize);
        answer.info = info.substr(0, info.find('\0'));
    }
    return answer;
}

int runQuery(LogSink& log, const std::string& host, uint16_t port) {
    ENetAddress server{};
    if (enet_address_set_host(&server, host.c_str()) != 0) {
        log.line("cannot resolve %s\n", host.c_str());
        return 1;
    }
    server.port = port;

    // Left unbound: the system picks the local port on the first send. Should
    // the socket not open, every send and receive fails and the waits run out.
    const ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);

    std::vector<uint8_t> buffer(kReceiveBufferSize);
    uint32_t token = 0;
    for (int sent = 0; sent < kMaxRequests; ++sent) {
        auto request = buildRequest(token);
        ENetBuffer out{};
        out.data = request.data();
        out.dataLength = request.size();
        const uint64_t sentAtMs = nowMs();
        enet_socket_send(socket, &server, &out, 1);

        while (nowMs() - sentAtMs < kAnswerWaitMs) {
            ENetAddress from{};
            ENetBuffer in{};
            in.data = buffer.data();
            in.dataLength = buffer.size();
            // ENet reports a datagram cut short by the buffer as an error, so an
            // oversized one is dropped here along with real errors.
            const int received = enet_socket_receive(socket, &from, &in, 1);
            if (received <= 0) {
                sleepMs(kIdlePollMs);
                continue;
            }
            if (from.host != server.host || from.port != server.port) continue;
            const QueryAnswer answer = readQueryAnswer(buffer.data(), static_cast<size_t>(received));
            if (answer.kind == QueryAnswer::Kind::Challenge) {
                token = answer.token;
                break;
            }
            if (answer.kind == QueryAnswer::Kind::Info) {
                log.line("ping %llu ms\n", static_cast<unsigned long long>(nowMs() - sentAtMs));
                log.block(answer.info);
                enet_socket_destroy(socket);
                return 0;
            }
        }
    }

    log.line("no answer from %s:%u\n", host.c_str(), static_cast<unsigned>(port));
    enet_socket_destroy(socket);
    return 1;
}

}  // namespace kel
