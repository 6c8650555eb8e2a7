#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel {

struct HttpRequest {
    std::string_view method;  // "GET", "HEAD", ...
    std::string_view path;    // without the query
    // It came with a body or said it would: no endpoint here takes one.
    bool hasBody = false;
    void* connection = nullptr;  // the library's, for the look-ups below

    // A header's or a query argument's value; nullptr when there is none.
    const char* header(const char* name) const;
    const char* query(const char* name) const;
};

// An answer written as it comes, such as a stream of server-sent events.
// The server asks it for more whenever the client can take some. With
// nothing to say yet it calls park() inside more(), under whatever lock
// guards its news, and returns 0; wake(), from any thread, has it asked
// again. A parked stream's connection stays open, so it is not destroyed
// meanwhile; it is destroyed on the server's thread once the connection ends.
class HttpStream {
public:
    static constexpr long kEnd = -1;
    virtual ~HttpStream() = default;
    // Up to max bytes into out: how many, 0 after park(), or kEnd.
    virtual long more(char* out, size_t max) = 0;
    void wake();

protected:
    void park();

private:
    friend class HttpServer;
    void* connection_ = nullptr;
    int nudge_ = -1;  // the server's thread waits on it
};

struct HttpAnswer {
    unsigned status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};  // sent after Content-Type, in this order
    std::unique_ptr<HttpStream> stream = nullptr;  // when set, it writes the body
};

// How many clients a server takes and how long it waits for them.
struct HttpLimits {
    unsigned maxConnections;
    unsigned maxPerAddress;
    // A client that has not sent a whole request within this long of
    // connecting or of its last answer is dropped; 0: no such deadline.
    unsigned requestMs;
    // A client that sends and takes nothing for this long is dropped.
    unsigned idleSeconds;
    // For a request's headers; 0: the library's own.
    size_t connectionMemory;
    // False: each request is answered on its headers and its connection
    // closed after the answer ("Connection: close"), one request a client.
    bool keepAlive;
};

// A small HTTP server on a thread of its own (libmicrohttpd on epoll), for
// endpoints that the loop publishes to and never waits for: no client holds
// up another, and idle ones hold a place only as long as the limits say.
// The handler runs on the server's thread, one request at a time, once the
// request is whole (on its headers when it has a body or the connection is
// not kept alive).
class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;

    // Listens on one address HOST:PORT (HOST a name, an IPv4 address or an
    // IPv6 one in brackets; PORT 0 takes a free one). nullptr with the reason
    // when it is no such address, more than one, or cannot be listened on.
    static std::unique_ptr<HttpServer> listen(const std::string& hostPort, const HttpLimits& limits, Handler handler,
                                              std::string& error);
    // Listens on an address already read; nullptr with the errno when it cannot.
    static std::unique_ptr<HttpServer> listen(const sockaddr_in& address, const HttpLimits& limits, Handler handler,
                                              int& failure);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The address as bound, HOST:PORT with the port taken, and that port.
    const std::string& address() const;
    uint16_t port() const;

private:
    struct State;
    static std::unique_ptr<HttpServer> serve(int fd, const HttpLimits& limits, Handler handler);
    explicit HttpServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kel
